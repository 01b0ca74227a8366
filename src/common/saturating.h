// Arithmetic on counts and positions read from a disk, which can hold any
// value: the result stops at the largest value rather than wrapping round
// to a small one that a caller would take for real.
#pragma once

#include <cstdint>
#include <limits>

inline constexpr uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

inline constexpr uint64_t SaturatingMul(uint64_t a, uint64_t b) {
  return a != 0 && b > std::numeric_limits<uint64_t>::max() / a ? std::numeric_limits<uint64_t>::max() : a * b;
}
