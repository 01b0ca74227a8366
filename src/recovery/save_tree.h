// Saving the selected files of a found-files tree under a destination
// folder, and single files to a chosen path, on a worker thread while the
// front end keeps pumping its events.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <type_traits>

#include "model/scan_driver.h"
#include "recovery/save_file.h"

class CFileNode;
class IFileRecoverCallback;
class IStorageDev;

// Pause between two turns of the message pump while a save runs.
inline constexpr int kSavePumpIntervalMs = 10;

// Runs `work` on a new thread; meanwhile, on the calling thread, sleeps
// 10 ms and then calls `pump` (when set) until the work is done. An
// exception that escapes `work` is thrown again here, on the calling thread.
void RunWorkerPumping(const std::function<void()>& work, const MessagePump& pump);

// Runs a job through RunWorkerPumping and returns the job's result. The core
// has no window system: the front end supplies the pump (the GUI its event
// processing, the command line its progress display).
template <typename Job>
std::invoke_result_t<Job&> RunWithMessagePump(Job&& job, const MessagePump& pump) {
  using Result = std::invoke_result_t<Job&>;
  if constexpr (std::is_void_v<Result>) {
    RunWorkerPumping([&] { job(); }, pump);
  } else {
    Result result{};
    RunWorkerPumping([&] { result = job(); }, pump);
    return result;
  }
}

// Saves the selected (fully or partly) children of `folder`, depth first in
// sibling order. A child folder is made under `folderPath` (a numbered name
// when taken; existing folders are never merged into); without a folder path
// (null, or a folder that could not be made) files land in `baseFolder`.
// Files that fail are logged and passed over. SAVE_OK, or SAVE_CANCELLED as
// soon as the callback cancels.
int SaveFolderContents(SaveContext* context, const std::string& baseFolder, CFileNode* folder,
                       const std::string* folderPath);

// Saves the selected part of one partition tree into a new folder named
// after the partition root under `destination`. False when the destination
// is not a folder, the root has no record or is not selected, or the
// partition's folder cannot be made. Otherwise true, with the partition's
// folder in `partitionFolder` and the save's result (SAVE_OK or
// SAVE_CANCELLED) in `result`. Runs on a worker while `pump` runs here.
bool SavePartitionTree(IFileRecoverCallback* callback, IStorageDev* device, CFileNode* root,
                       const std::string& destination, std::string* partitionFolder, int* result,
                       const MessagePump& pump = {});

// Saves one file to `path` (created, or truncated when it exists: the user
// chose it). Saves of the same node wait for each other. Runs on a worker
// while `pump` runs here. SAVE_OK, SAVE_FAILED or SAVE_CANCELLED.
int SaveSingleFile(IFileRecoverCallback* callback, IStorageDev* device, CFileNode* node, const std::string& path,
                   const MessagePump& pump = {});
