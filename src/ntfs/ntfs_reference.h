// The two metadata files every freshly formatted NTFS volume carries with
// the same content: $AttrDef and $UpCase. A sector equal to one of theirs is
// evidence of a volume even when nothing else of it survives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace ntfs {

inline constexpr size_t kAttrDefBytes = 2560;
inline constexpr size_t kUpCaseBytes = 131072;

// The reference $AttrDef content (5 sectors).
std::span<const uint8_t> ReferenceAttrDef();
// The reference $UpCase table (65536 little-endian code units, 256 sectors).
std::span<const uint8_t> ReferenceUpCase();

// The index 0 to 4 of the reference $AttrDef sector equal to `sector`.
std::optional<int> IsAttrDefSector(std::span<const uint8_t> sector);
// True when the sector equals one sector of the reference $UpCase (picked by
// its byte at offset 1, the high byte of the sector's first mapping).
bool IsUpCaseSector(std::span<const uint8_t> sector);

}  // namespace ntfs
