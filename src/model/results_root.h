// The made-up folder that a front end shows above a tree of found files.
#pragma once

#include "model/file_node.h"

// The made-up folder over a results tree: a file-system node whose record is
// a folder named "Root" (text 209) with an empty valid-fields mask. Null
// (logged) when it cannot be made.
CFileSystemNode* BuildRootFileNode();

// Puts a made-up root over the tree of one existing partition: the root takes
// the partition root's location and type, its partition block says 2 in its
// second 32-bit word, and its counters are recounted. Null (the partition
// tree left as it was) when the root cannot be made.
CFileSystemNode* WrapPartitionTree(CFileSystemNode* partitionRoot);
