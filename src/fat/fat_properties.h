// The found-file record of a FAT file or folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/dos_time.h"
#include "model/cluster_file_properties.h"

namespace fat {

// State flags a FAT record carries (GetState).
inline constexpr uint8_t FAT_STATE_DELETED = 0x01;      // entry deleted, or inside a deleted folder
inline constexpr uint8_t FAT_STATE_MADE_UP = 0x08;      // "DIR%d" and "LOST DIR"
inline constexpr uint8_t FAT_STATE_FROM_DOT = 0x20;     // a made-up folder found from its own "." entry
inline constexpr uint32_t FAT_NO_CLUSTER = 0xFFFFFFFF;  // parent cluster of a record without one

class CFATFileProperties final : public CClusterFileProperties {
 public:
  // Every field 0, no name, no run list.
  CFATFileProperties() = default;

  // From a stored DOS date and time; 0 when they are no real moment. The
  // last-access date has no time of day and is taken at midnight.
  void SetCreationTime(uint16_t dos_date, uint16_t dos_time, uint64_t extra_ticks = 0) {
    CStoredFileProperties::SetCreationTime(dostime::DosDateTimeToFileTime(dos_date, dos_time, extra_ticks));
  }
  void SetModificationTime(uint16_t dos_date, uint16_t dos_time, uint64_t extra_ticks = 0) {
    CStoredFileProperties::SetModificationTime(dostime::DosDateTimeToFileTime(dos_date, dos_time, extra_ticks));
  }
  void SetAccessTime(uint16_t dos_date) {
    CStoredFileProperties::SetAccessTime(dostime::DosDateTimeToFileTime(dos_date, 0));
  }

  // FAT keeps the local time of the machine that wrote it, its zone unknown.
  TimeZoneLabel GetTimeZone(FileTimeKind) const override { return {TimeZoneLabel::Kind::kLocal}; }

  // A new record with every value of this one except name and run list
  // (which stay empty); check state and the auxiliary byte start at 0.
  std::unique_ptr<CFATFileProperties> CopyWithoutNameAndRuns() const;
};

}  // namespace fat
