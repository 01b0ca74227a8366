// The found-file record of an exFAT file or folder.
#pragma once

#include <cstdint>

#include "model/cluster_file_properties.h"

namespace exfat {

// First and parent cluster of a record that has none (the volume root).
inline constexpr uint32_t kNoCluster = 0xFFFFFFFF;

// Deleted entries carry ENTRY_DELETED; times are set as file times (the
// reader applies the stored time-zone offsets and the 10-ms refinement).
class CExfatFileProperties final : public CClusterFileProperties {};

}  // namespace exfat
