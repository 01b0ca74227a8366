#include "core/operations.h"

#include <vector>

#include "common/texts.h"
#include "model/file_system_registry.h"
#include "model/file_properties.h"
#include "platform/file_output.h"
#include "recovery/save_file.h"
#include "recovery/save_tree.h"
#include "search/volume_view.h"

namespace core {
namespace {

constexpr int kTextEncryptedVolume = 387;
constexpr int kTextUnknownFileSystem = 280;

}  // namespace

FileTreePtr<> ReadVolumeTree(const ChosenVolume& volume, IDIRBuildCallback* callback, const MessagePump& pump,
                             std::string& error) {
  error.clear();
  if (volume.fileSystemType == FS_BITLOCKER) {
    error = LoadText(kTextEncryptedVolume);
    return nullptr;
  }
  const FileSystemDescriptor* fs = FindFileSystem(volume.fileSystemType);
  if (fs == nullptr || fs->readExistingVolume == nullptr) {
    error = LoadText(kTextUnknownFileSystem);
    return nullptr;
  }
  IStorageDev* device = volume.device.get();
  const FileSystemType type = volume.fileSystemType;
  CFileSystemNode* tree = nullptr;
  RunWorkerWithPump([&] { tree = fs->readExistingVolume(device, type, callback); }, pump);
  FileTreePtr<> owned(tree);
  const bool cancelled = callback != nullptr && callback->IsCancelled() != 0;
  if (cancelled) return nullptr;
  if (!owned) error = "no usable file system structures found on the volume";
  return owned;
}

FileTreePtr<> ReadDeletedFiles(const ChosenVolume& volume, IDIRBuildCallback* callback, const MessagePump& pump,
                               std::string& error) {
  FileTreePtr<> tree = ReadVolumeTree(volume, callback, pump, error);
  if (!tree) return nullptr;
  FileTreePtr<> view(MakeDeletedFilesView(tree.release()));
  if (!view) error = "out of memory";
  return view;
}

uint64_t FilesToSave(CFileNode* root) {
  uint64_t n = 0;
  std::vector<CFileNode*> folders{root};
  while (!folders.empty()) {
    CFileNode* folder = folders.back();
    folders.pop_back();
    for (CFileNode* c = folder->FirstChild(); c; c = c->NextSibling()) {
      const IFileProperties* p = c->GetProperties();
      if (p == nullptr || p->GetCheckState() == CHECK_NONE) continue;
      if (IsFolder(*p))
        folders.push_back(c);
      else
        ++n;
    }
  }
  return n;
}

SaveOutcome SaveSelectedFiles(const ChosenVolume& volume, CFileNode* volumeRoot, const std::string& destination,
                              IFileRecoverCallback* callback, const MessagePump& pump) {
  SaveOutcome outcome;
  outcome.toSave = FilesToSave(volumeRoot);
  int result = SAVE_FAILED;
  outcome.started =
      SavePartitionTree(callback, volume.device.get(), volumeRoot, destination, &outcome.folder, &result, pump);
  outcome.cancelled = result == SAVE_CANCELLED;
  return outcome;
}

bool MakeDestinationFolders(const std::string& path) {
  if (platform::IsFolder(path)) return true;
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string parent = path.substr(0, slash);
    if (!platform::IsFolder(parent)) platform::CreateFolder(parent);
  }
  return platform::CreateFolder(path) || platform::IsFolder(path);
}

}  // namespace core
