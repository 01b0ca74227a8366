// What the scan of an existing volume shows: its deleted files and the
// folders that lead to them, without empty files, under a made-up root.
#pragma once

#include "model/file_node.h"

// Unlinks and deletes (with their records) every file of size 0 in the
// subtree of `node`, the node's own siblings after it included. Folders stay,
// empty or not.
void PruneEmptyFiles(CFileNode* node);

// Puts a made-up root over a volume's tree, taking its location and type.
// Null when the root cannot be made (the tree is left as it was).
CFileSystemNode* MakeVolumeRoot(CFileSystemNode* tree);

// The whole view: the deleted-state filter (the source tree is consumed),
// PruneEmptyFiles, MakeVolumeRoot. Null gives null; when the root cannot be
// made the filtered tree is deleted and null returned.
CFileSystemNode* MakeDeletedFilesView(CFileSystemNode* tree);
