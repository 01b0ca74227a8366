// The found-file record of an exFAT file or folder.
#pragma once

#include <cstdint>

#include "model/cluster_file_properties.h"

namespace exfat {

// First and parent cluster of a record that has none (the volume root).
inline constexpr uint32_t kNoCluster = 0xFFFFFFFF;

// Deleted entries carry ENTRY_DELETED. Times are kept as stored (local time,
// with the 10-ms refinement), and the stored UTC-offset byte of each says
// how to label it.
class CExfatFileProperties final : public CClusterFileProperties {
 public:
  TimeZoneLabel GetTimeZone(FileTimeKind which) const override;
  // The UTC-offset byte as stored: bit 7 set when the offset is known, bits
  // 0-6 the offset in 15-minute units, signed.
  void SetUtcOffset(FileTimeKind which, uint8_t stored) { utcOffsets_[static_cast<size_t>(which)] = stored; }

 private:
  uint8_t utcOffsets_[3] = {};
};

#if !defined(_MSC_VER)  // where the runs' padding can be shared
// Volumes hold millions of records: the offset bytes fit in what the shared
// part leaves unused.
static_assert(sizeof(CExfatFileProperties) == sizeof(CClusterFileProperties));
#endif

// The label a stored UTC-offset byte gives: the offset when bit 7 is set,
// plain local time otherwise.
inline TimeZoneLabel LabelOfUtcOffset(uint8_t stored) {
  if ((stored & 0x80) == 0) return {TimeZoneLabel::Kind::kLocal};
  // Bit 6 is the sign of the 7-bit count.
  const int quarters = (stored & 0x40) != 0 ? static_cast<int>(stored & 0x7F) - 128 : stored & 0x7F;
  return {TimeZoneLabel::Kind::kOffset, static_cast<int16_t>(quarters * 15)};
}

inline TimeZoneLabel CExfatFileProperties::GetTimeZone(FileTimeKind which) const {
  return LabelOfUtcOffset(utcOffsets_[static_cast<size_t>(which)]);
}

}  // namespace exfat
