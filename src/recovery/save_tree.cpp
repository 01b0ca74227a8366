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
std::optional<std::string> MakeNewFolder(std::string path, size_t maxNameBytes) {
  int err = 0;
  if (platform::CreateFolder(path, &err)) return path;
  if (platform::ClassifyFileError(err) == platform::FileErrorKind::kExists &&
      MakeNumberedFolder(&path, &err, maxNameBytes))
    return path;
  LogTextA(LOG_WARNING, "create folder fail: %s, Error code:%d", path.c_str(), err);
  return std::nullopt;
}

// One folder of the walk. Folders are made only when the first file inside
// them is saved: a folder that leads to nothing saved never appears.
struct Level {
  enum class State { kPending, kMade, kNone };
  CFileNode* next;   // the next child to visit
  State state;       // kNone: no folder of its own (files go to the base folder)
  std::string name;  // the safe name to make it under its parent (pending)
  std::string path;  // the folder made (made)
};

enum class TreeResult { kDone, kCancelled, kRootNotMade };

// Makes the pending folders on the way down to the current one. The first
// level's parent is `baseFolder`. False when the first level was pending and
// could not be made.
bool MakePendingFolders(std::vector<Level>& levels, const std::string& baseFolder, size_t maxNameBytes) {
  for (size_t i = 0; i < levels.size(); ++i) {
    Level& level = levels[i];
    if (level.state != Level::State::kPending) continue;
    const Level* parent = i > 0 ? &levels[i - 1] : nullptr;
    std::optional<std::string> made;
    if (parent == nullptr || parent->state == Level::State::kMade)
      made = MakeNewFolder(JoinPath(parent != nullptr ? parent->path : baseFolder, level.name), maxNameBytes);
    if (!made && i == 0) return false;
    level.state = made ? Level::State::kMade : Level::State::kNone;
    if (made) level.path = std::move(*made);
  }
  return true;
}

// Saves the selected children of `folder`, whose own level is `top`; the
// first level's folder, when made here, is put into `topFolder`.
TreeResult SaveTree(SaveContext* context, const std::string& baseFolder, CFileNode* folder, Level top,
                    std::string* topFolder) {
  const size_t maxNameBytes = MaxNameBytesIn(baseFolder);
  // Depth first without recursion: a tree rebuilt from a damaged disk can be
  // deeper than any stack.
  std::vector<Level> levels;
  top.next = folder->FirstChild();
  levels.push_back(std::move(top));
  const bool topPending = levels.front().state == Level::State::kPending;
  while (!levels.empty()) {
    CFileNode* child = levels.back().next;
    if (child == nullptr) {
      if (levels.size() == 1 && topPending && levels.front().state == Level::State::kMade && topFolder != nullptr)
        *topFolder = levels.front().path;
      levels.pop_back();
      continue;
    }
    levels.back().next = child->NextSibling();
    IFileProperties* p = child->GetProperties();
    if (p == nullptr || p->GetCheckState() == CHECK_NONE) continue;
    if (IsFolder(*p)) {
      const bool underFolder = levels.back().state != Level::State::kNone;
      levels.push_back(Level{child->FirstChild(),
                             underFolder ? Level::State::kPending : Level::State::kNone,
                             underFolder ? MakeSafeName(NameOf(*p), maxNameBytes) : std::string(),
                             {}});
      continue;
    }
    if (HasNoData(*p)) {
      LogTextA(LOG_INFO, "no data left to save: %s", text::ToUtf8(NameOf(*p)).c_str());
      continue;
    }
    if (!MakePendingFolders(levels, baseFolder, maxNameBytes)) return TreeResult::kRootNotMade;
    const std::string& fileFolder = levels.back().state == Level::State::kMade ? levels.back().path : baseFolder;
    std::string target;
    int r = SAVE_FAILED;
    if (auto file = CreateTargetFile(&target, baseFolder, fileFolder, NameOf(*p), maxNameBytes))
      r = SaveFileTo(context, child, target, std::move(file));
    if (r == SAVE_CANCELLED) {
      if (topPending && levels.front().state == Level::State::kMade && topFolder != nullptr)
        *topFolder = levels.front().path;
      return TreeResult::kCancelled;
    }
    if (r != SAVE_OK) LogTextA(LOG_WARNING, "recover file fail, :%s", text::ToUtf8(NameOf(*p)).c_str());
  }
  return TreeResult::kDone;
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
    LogTextA(LOG_WARNING, "destination is not a folder: %s", base.c_str());
    return false;
  }
  IFileProperties* p = root != nullptr ? root->GetProperties() : nullptr;
  if (p == nullptr || p->GetCheckState() == CHECK_NONE) return false;
  SaveContext context;
  context.callback = callback;
  context.device = device;
  std::string folder;
  const TreeResult r =
      SaveTree(&context, base, root,
               Level{nullptr, Level::State::kPending, MakeSafeName(NameOf(*p), MaxNameBytesIn(base)), {}}, &folder);
  if (r == TreeResult::kRootNotMade) return false;
  if (result != nullptr) *result = r == TreeResult::kCancelled ? SAVE_CANCELLED : SAVE_OK;
  if (partitionFolder != nullptr) *partitionFolder = folder;
  return true;
}

}  // namespace

int SaveFolderContents(SaveContext* context, const std::string& baseFolder, CFileNode* folder,
                       const std::string* folderPath) {
  if (context == nullptr || folder == nullptr) return SAVE_OK;
  Level top{nullptr,
            folderPath != nullptr ? Level::State::kMade : Level::State::kNone,
            {},
            folderPath != nullptr ? *folderPath : std::string()};
  return SaveTree(context, baseFolder, folder, std::move(top), nullptr) == TreeResult::kCancelled ? SAVE_CANCELLED
                                                                                                  : SAVE_OK;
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
        if (r == SAVE_FAILED) LogTextA(LOG_WARNING, "recover file fail, :%s", path.c_str());
        return r;
      },
      pump, SAVE_FAILED, kSavePumpInterval);
}
