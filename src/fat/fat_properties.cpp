#include "fat/fat_properties.h"

std::unique_ptr<CFATFileProperties> CFATFileProperties::CopyWithoutNameAndRuns() const {
  auto copy = std::make_unique<CFATFileProperties>();
  copy->size_ = size_;
  copy->attributes_ = attributes_;
  copy->created_ = created_;
  copy->modified_ = modified_;
  copy->accessed_ = accessed_;
  copy->state_ = state_;
  copy->firstCluster_ = firstCluster_;
  copy->parentCluster_ = parentCluster_;
  return copy;
}
