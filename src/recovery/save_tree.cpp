#include "recovery/save_tree.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "common/text.h"
#include "diag/log.h"
#include "model/file_node.h"
#include "platform/file_output.h"
#include "recovery/target_names.h"

namespace {

// Makes a new folder, numbered when the name is taken. Empty when it cannot
// be made.
std::optional<std::string> MakeNewFolder(std::string path) {
  int err = 0;
  if (platform::CreateFolder(path, &err)) return path;
  if (platform::ClassifyFileError(err) == platform::FileErrorKind::kExists && MakeNumberedFolder(&path, &err))
    return path;
  LogTextA(3, "create folder fail: %s, Error code:%d", path.c_str(), err);
  return std::nullopt;
}

// Single-file saves of one node wait for each other. Nodes only mean
// something inside this process, so an in-process lock does the job.
class NodeLock {
 public:
  explicit NodeLock(const CFileNode* node) : node_(node) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return busy_.count(node_) == 0; });
    busy_.insert(node_);
  }
  ~NodeLock() {
    {
      std::lock_guard lock(mutex_);
      busy_.erase(node_);
    }
    released_.notify_all();
  }
  NodeLock(const NodeLock&) = delete;
  NodeLock& operator=(const NodeLock&) = delete;

 private:
  const CFileNode* node_;
  static inline std::mutex mutex_;
  static inline std::condition_variable released_;
  static inline std::set<const CFileNode*> busy_;
};

bool SavePartitionTreeOnWorker(IFileRecoverCallback* callback, IStorageDev* device, CFileNode* root,
                               const std::string& destination, std::string* partitionFolder, int* result) {
  std::string base = destination;
  if (base.empty() || base.back() != '/') base += '/';
  if (!platform::IsFolder(base)) {
    LogTextA(3, "destination is not a folder: %s", base.c_str());
    return false;
  }
  IFileProperties* p = root != nullptr ? root->GetProperties() : nullptr;
  if (p == nullptr || p->GetCheckState() == CHECK_NONE) return false;
  std::optional<std::string> folder = MakeNewFolder(base + MakeSafeName(NameOf(*p)));
  if (!folder) return false;
  SaveContext context;
  context.callback = callback;
  context.device = device;
  const int r = SaveFolderContents(&context, base, root, &*folder);
  if (result != nullptr) *result = r;
  if (partitionFolder != nullptr) *partitionFolder = *folder;
  return true;
}

}  // namespace

int SaveFolderContents(SaveContext* context, const std::string& baseFolder, CFileNode* folder,
                       const std::string* folderPath) {
  if (context == nullptr || folder == nullptr) return SAVE_OK;
  // Depth first without recursion: a tree rebuilt from a damaged disk can be
  // deeper than any stack.
  struct Level {
    CFileNode* next;
    std::optional<std::string> path;
  };
  std::vector<Level> levels;
  levels.push_back(Level{folder->FirstChild(), folderPath ? std::optional(*folderPath) : std::nullopt});
  while (!levels.empty()) {
    CFileNode* child = levels.back().next;
    if (child == nullptr) {
      levels.pop_back();
      continue;
    }
    levels.back().next = child->NextSibling();
    IFileProperties* p = child->GetProperties();
    if (p == nullptr || p->GetCheckState() == CHECK_NONE) continue;
    if (IsFolder(*p)) {
      std::optional<std::string> path;
      if (levels.back().path) path = MakeNewFolder(JoinPath(*levels.back().path, MakeSafeName(NameOf(*p))));
      levels.push_back(Level{child->FirstChild(), std::move(path)});
      continue;
    }
    const std::string& fileFolder = levels.back().path ? *levels.back().path : baseFolder;
    std::string target;
    int r = SAVE_FAILED;
    if (CreateTargetFile(&target, baseFolder, fileFolder, NameOf(*p))) r = SaveFile(context, child, target);
    if (r == SAVE_CANCELLED) return r;
    if (r != SAVE_OK) LogTextA(3, "recover file fail, :%s", text::ToUtf8(NameOf(*p)).c_str());
  }
  return SAVE_OK;
}

bool SavePartitionTree(IFileRecoverCallback* callback, IStorageDev* device, CFileNode* root,
                       const std::string& destination, std::string* partitionFolder, int* result,
                       const MessagePump& pump) {
  // A save that throws (logged by the runner) made no usable folder.
  return RunWithMessagePump(
      [&]() -> bool { return SavePartitionTreeOnWorker(callback, device, root, destination, partitionFolder, result); },
      pump, false, kSavePumpInterval);
}

int SaveSingleFile(IFileRecoverCallback* callback, IStorageDev* device, CFileNode* node, const std::string& path,
                   const MessagePump& pump) {
  return RunWithMessagePump(
      [&]() -> int {
        NodeLock lock(node);
        SaveContext context;
        context.callback = callback;
        context.device = device;
        const int r = SaveFile(&context, node, path);
        if (r == SAVE_FAILED) LogTextA(3, "recover file fail, :%s", path.c_str());
        return r;
      },
      pump, SAVE_FAILED, kSavePumpInterval);
}
