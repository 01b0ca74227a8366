/*
 * Makes a fresh FAT record holding every stored value of this one except name and run list.
 */
#include "fat/fat_properties.h"

namespace fat {

std::unique_ptr<CFATFileProperties> CFATFileProperties::CopyWithoutNameAndRuns() const {
  auto copy = std::make_unique<CFATFileProperties>();
  copy->SetSize(GetSize());
  copy->SetAttributes(GetAttributes());
  // Qualified calls reach the base setters, which the DOS-date overloads hide, so stored times
  // copy as they are.
  copy->CStoredFileProperties::SetCreationTime(CreationTime());
  copy->CStoredFileProperties::SetModificationTime(ModificationTime());
  copy->CStoredFileProperties::SetAccessTime(AccessTime());
  copy->SetState(GetState());
  copy->SetFirstCluster(GetFirstCluster());
  copy->SetParentCluster(GetParentCluster());
  return copy;
}

}  // namespace fat
