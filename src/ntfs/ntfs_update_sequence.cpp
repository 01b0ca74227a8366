/*
 * Checks, restores and re-applies the update sequence protection of a multi-sector buffer.
 * CheckFixups confirms that every protected sector tail holds the sequence number. ApplyFixups
 * then copies the saved entries back into those tails. UndoFixups returns a restored buffer to its
 * on-disk form.
 */
#include "ntfs/ntfs_update_sequence.h"

#include "ntfs/ntfs_layout.h"

namespace ntfs {

namespace {

// Where the on-disk copy of the update sequence number sits in sector i.
constexpr size_t SectorTail(size_t i) { return i * kSector + kSector - 2; }

}  // namespace

bool CheckFixups(std::span<const uint8_t> b) {
  const size_t usa = UsaOffset(b);
  const size_t count = UsaCount(b);
  // A zero count means there is no array, so the buffer counts as intact.
  if (count == 0) return true;
  if (!bytes::InRange(b.size(), usa, 2 * count)) return false;
  const uint16_t usn = bytes::Le16(b, usa);
  // Entry 0 is the sequence number itself, so count entries protect count - 1 sectors; for
  // example, a count of 3 checks the tails at bytes 510 and 1022.
  for (size_t i = 0; i + 1 < count; ++i) {
    const size_t tail = SectorTail(i);
    if (!bytes::InRange(b.size(), tail, 2)) return false;
    if (bytes::Le16(b, tail) != usn) return false;
  }
  return true;
}

void ApplyFixups(std::span<uint8_t> b) {
  const size_t usa = UsaOffset(b);
  const size_t count = UsaCount(b);
  if (count == 0 || !bytes::InRange(b.size(), usa, 2 * count)) return;
  for (size_t i = 0; i + 1 < count; ++i) {
    const size_t tail = SectorTail(i);
    if (!bytes::InRange(b.size(), tail, 2)) return;
    // Sector i's real tail bytes are kept in entry i + 1, at usa + 2 + 2i.
    const size_t saved = usa + 2 + 2 * i;
    b[tail] = b[saved];
    b[tail + 1] = b[saved + 1];
  }
}

void UndoFixups(std::span<uint8_t> b) {
  const size_t usa = UsaOffset(b);
  const size_t count = UsaCount(b);
  if (count == 0 || !bytes::InRange(b.size(), usa, 2 * count)) return;
  const uint8_t usn0 = b[usa], usn1 = b[usa + 1];
  for (size_t i = 0; i + 1 < count; ++i) {
    const size_t tail = SectorTail(i);
    if (!bytes::InRange(b.size(), tail, 2)) return;
    const size_t saved = usa + 2 + 2 * i;
    b[saved] = b[tail];
    b[saved + 1] = b[tail + 1];
    b[tail] = usn0;
    b[tail + 1] = usn1;
  }
}

}  // namespace ntfs
