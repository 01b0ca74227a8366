// Saving the selected files of a found-files tree under a destination
// folder, and single files to a chosen path, on a worker thread while the
// front end keeps pumping its events.
#pragma once

#include <functional>
#include <string>

#include "model/worker.h"
#include "recovery/save_file.h"

class CFileNode;
class IFileRecoverCallback;
class IStorageDev;

// Saves the selected (fully or partly) children of `folder`, depth first in
// sibling order. A child folder is made under `folderPath` (a numbered name
// when taken; existing folders are never merged into) when the first file
// inside it is saved, so a folder that leads to nothing saved is never
// made; without a folder path (null, or a folder that could not be made)
// files land in `baseFolder`. Files whose data is gone (HasNoData) are
// passed over without a file; files that fail are logged and passed over.
// Names are cut to what the destination's file system takes. SAVE_OK, or
// SAVE_CANCELLED as soon as the callback cancels.
int SaveFolderContents(SaveContext* context, const std::string& baseFolder, CFileNode* folder,
                       const std::string* folderPath);

// Saves the selected part of one partition tree into a new folder named
// after the partition root under `destination`, made when its first file is
// saved. False when the destination is not a folder, the root has no record
// or is not selected, or the partition's folder cannot be made. Otherwise
// true, with the partition's folder in `partitionFolder` (empty when there
// was nothing to save: no folder was made) and the save's result (SAVE_OK
// or SAVE_CANCELLED) in `result`. Runs on a worker while `pump` runs here.
bool SavePartitionTree(IFileRecoverCallback* callback, IStorageDev* device, CFileNode* root,
                       const std::string& destination, std::string* partitionFolder, int* result,
                       const MessagePump& pump = {});

// Saves one file to `path` (created, or truncated when it exists: the user
// chose it). Saves of the same node wait for each other. Runs on a worker
// while `pump` runs here. SAVE_OK, SAVE_FAILED or SAVE_CANCELLED.
int SaveSingleFile(IFileRecoverCallback* callback, IStorageDev* device, CFileNode* node, const std::string& path,
                   const MessagePump& pump = {});
