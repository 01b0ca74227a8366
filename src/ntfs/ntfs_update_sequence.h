// The multi-sector header that FILE records, INDX buffers and the pages of
// the transaction log begin with: a four-byte magic, then where the update
// sequence array lies and how many entries it has.
//
// The array protects a buffer against a torn write: on disk the last two
// bytes of every 512-byte sector hold the update sequence number (the
// array's first entry), and the array keeps the real bytes. The number of
// protected sectors is the entry count less one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/bytes.h"

namespace ntfs {

// Multi-sector header byte offsets.
inline constexpr size_t kOffMagic = 0x00;
inline constexpr size_t kOffUsaOffset = 0x04;
inline constexpr size_t kOffUsaCount = 0x06;

// No record or INDX buffer this scanner reads spans more than 16 sectors.
inline constexpr int kMaxUsaCount = 16;

// True when the buffer begins with the four characters of `magic`.
inline bool MagicIs(std::span<const uint8_t> b, const char (&magic)[5]) {
  return b.size() >= 4 && bytes::LeReader(b).Equals(kOffMagic, magic, 4);
}
inline uint16_t UsaOffset(std::span<const uint8_t> b) { return bytes::Le16(b, kOffUsaOffset); }
inline uint16_t UsaCount(std::span<const uint8_t> b) { return bytes::Le16(b, kOffUsaCount); }

// True when every protected sector tail equals the update sequence number.
bool CheckFixups(std::span<const uint8_t> record);
// Puts the saved tails back (after a successful check).
void ApplyFixups(std::span<uint8_t> record);
// Saves the tails and writes the update sequence number over them again:
// the on-disk form, byte for byte.
void UndoFixups(std::span<uint8_t> record);

}  // namespace ntfs
