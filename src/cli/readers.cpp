#include "cli/readers.h"

#include "common/format.h"
#include "common/texts.h"
#include "ntfs/ntfs_register.h"
#include "ntfs/ntfs_volume.h"

namespace cli {

void RegisterFileSystems() { ntfs::RegisterNtfsFileSystem(); }

CFileSystemNode* ReadVolumeTree(const ChosenVolume& volume, IDIRBuildCallback* callback, const MessagePump& pump,
                                std::string& error) {
  IStorageDev* device = volume.device.get();
  CFileSystemNode* tree = nullptr;
  switch (volume.fileSystemType) {
    case FS_NTFS:
      tree = ntfs::ReadExistingVolume(device, callback, pump);
      break;
    case FS_BITLOCKER:
      error = LoadText(387);
      return nullptr;
    default:
      error = LoadText(280);
      return nullptr;
  }
  if (!tree && error.empty()) error = "no usable file system structures found on the volume";
  return tree;
}

}  // namespace cli
