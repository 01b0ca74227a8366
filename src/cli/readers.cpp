/*
 * Picks the tree reader for a chosen volume by its file-system type, and registers the file-system
 * modules. FAT and exFAT readers run inside RunWorkerWithPump, so the pump keeps running on the
 * calling thread while they work. The NTFS reader is handed the pump itself.
 */
#include "cli/readers.h"

#include "common/format.h"
#include "common/texts.h"
#include "exfat/exfat_probe.h"
#include "exfat/exfat_reader.h"
#include "fat/fat_register.h"
#include "fat/fat_tree.h"
#include "ntfs/ntfs_register.h"
#include "ntfs/ntfs_volume.h"
#include "partitions/candidate_ranking.h"

namespace cli {

void RegisterFileSystems() {
  ntfs::RegisterNtfsFileSystem();
  RegisterFatFileSystem();
  RegisterExfatFileSystem();
  RegisterCandidateRanking();
}

CFileSystemNode* ReadVolumeTree(const ChosenVolume& volume, IDIRBuildCallback* callback, const MessagePump& pump,
                                std::string& error) {
  IStorageDev* device = volume.device.get();
  CFileSystemNode* tree = nullptr;
  switch (volume.fileSystemType) {
    case FS_FAT12:
    case FS_FAT16:
    case FS_FAT32: {
      // The worker sets tree through the lambda's by-reference capture; the value is read after
      // RunWorkerWithPump returns.
      RunWorkerWithPump([&] { tree = ScanExistingFatVolume(device, volume.fileSystemType, callback); }, pump);
      break;
    }
    case FS_NTFS:
      tree = ntfs::ReadExistingVolume(device, callback, pump);
      break;
    case FS_EXFAT:
      RunWorkerWithPump([&] { tree = BuildExfatTree(device, callback); }, pump);
      break;
    // A BitLocker volume gets a loaded message and no reader is tried.
    case FS_BITLOCKER:
      error = LoadText(387);
      return nullptr;
    default:
      error = LoadText(280);
      return nullptr;
  }
  // Any null tree that reached here without a message gets this generic one.
  if (!tree && error.empty()) error = "no usable file system structures found on the volume";
  return tree;
}

}  // namespace cli
