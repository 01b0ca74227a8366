#include "core/file_systems.h"

#include "exfat/exfat_probe.h"
#include "fat/fat_register.h"
#include "model/file_system_registry.h"
#include "ntfs/ntfs_register.h"
#include "signature/raw_search.h"

namespace core {
namespace {

// In the order their recognition tests run (each descriptor gives its own
// order; the list order only decides between equal ones).
const FileSystemDescriptor* const kFileSystems[] = {
    &ntfs::kNtfsFileSystem,
    &fat::kFatFileSystem,
    &exfat::kExfatFileSystem,
    &signature::kSignatureScanner,  // a scanner only: recognises no volume
};

}  // namespace

void RegisterFileSystems() {
  for (const FileSystemDescriptor* descriptor : kFileSystems) RegisterFileSystem(descriptor);
}

}  // namespace core
