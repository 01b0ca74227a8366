#include "cli/readers.h"

#include "common/format.h"
#include "common/texts.h"

namespace cli {

void RegisterFileSystems() {}

CFileSystemNode* ReadVolumeTree(const ChosenVolume& volume, IDIRBuildCallback* callback, const MessagePump& pump,
                                std::string& error) {
  (void)callback;
  (void)pump;
  switch (volume.fileSystemType) {
    case FS_BITLOCKER:
      error = LoadText(387);
      return nullptr;
    default:
      error = LoadText(280);
      return nullptr;
  }
}

}  // namespace cli
