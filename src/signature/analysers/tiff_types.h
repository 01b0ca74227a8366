// What the TIFF-based analysers share: the byte size of a directory entry's
// value type.
#pragma once

#include <cstdint>

namespace signature {

// Bytes per value of a TIFF field type; unknown types count one byte.
inline uint64_t TiffTypeSize(uint16_t type) {
  switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 1;
  }
}

}  // namespace signature
