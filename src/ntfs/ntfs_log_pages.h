// Pages of $LogFile, the transaction log: the restart pages ("RSTR") at its
// start and the record pages ("RCRD") after them. The scanner only asks
// whether a 4096-byte page is one of them, as evidence of a volume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ntfs {

inline constexpr size_t kLogPageSize = 4096;

// `available` is how many bytes from the buffer's start are real data.
bool IsLogRestartPage(std::span<const uint8_t> buffer, size_t available);
bool IsLogRecordPage(std::span<const uint8_t> buffer);

}  // namespace ntfs
