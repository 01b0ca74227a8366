// Bounds-checked readers for on-disk structures.
//
// Every field that comes from a disk is read through one of these. A read
// that falls outside the buffer yields 0 and marks the reader as failed, so a
// parser can read a whole header and check ok() once before trusting it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace bytes {

enum class Endian { Little, Big };

// True when [offset, offset + length) lies inside a buffer of `size` bytes,
// without overflowing on hostile offsets.
constexpr bool InRange(size_t size, size_t offset, size_t length) {
  return offset <= size && length <= size - offset;
}

template <Endian E>
class Reader {
 public:
  Reader() = default;
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}
  Reader(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data), size) {}

  size_t size() const { return data_.size(); }
  std::span<const uint8_t> data() const { return data_; }
  bool ok() const { return ok_; }
  bool Has(size_t offset, size_t length) const {
    return InRange(data_.size(), offset, length);
  }

  uint8_t U8(size_t offset) { return static_cast<uint8_t>(Get(offset, 1)); }
  uint16_t U16(size_t offset) { return static_cast<uint16_t>(Get(offset, 2)); }
  uint32_t U24(size_t offset) { return static_cast<uint32_t>(Get(offset, 3)); }
  uint32_t U32(size_t offset) { return static_cast<uint32_t>(Get(offset, 4)); }
  uint64_t U48(size_t offset) { return Get(offset, 6); }
  uint64_t U64(size_t offset) { return Get(offset, 8); }
  int8_t I8(size_t offset) { return static_cast<int8_t>(U8(offset)); }
  int16_t I16(size_t offset) { return static_cast<int16_t>(U16(offset)); }
  int32_t I32(size_t offset) { return static_cast<int32_t>(U32(offset)); }
  int64_t I64(size_t offset) { return static_cast<int64_t>(U64(offset)); }

  // An unsigned value of 1 to 8 bytes (NTFS run lists use odd widths).
  uint64_t UN(size_t offset, size_t width) {
    if (width == 0 || width > 8) {
      ok_ = false;
      return 0;
    }
    return Get(offset, width);
  }

  // The bytes [offset, offset + length), or an empty span (and failure) when
  // they are not all inside the buffer.
  std::span<const uint8_t> Bytes(size_t offset, size_t length) {
    if (!Has(offset, length)) {
      ok_ = false;
      return {};
    }
    return data_.subspan(offset, length);
  }

  // A reader over a part of this one; an out-of-range part is empty and
  // marks both readers as failed.
  Reader Sub(size_t offset, size_t length) {
    auto part = Bytes(offset, length);
    Reader r(part);
    r.ok_ = ok_ && (length == 0 || !part.empty());
    return r;
  }

  // Compares the bytes at offset with a literal (no terminating zero).
  bool Equals(size_t offset, const void* expected, size_t length) {
    auto part = Bytes(offset, length);
    return !part.empty() && std::memcmp(part.data(), expected, length) == 0;
  }

 private:
  uint64_t Get(size_t offset, size_t width) {
    if (!Has(offset, width)) {
      ok_ = false;
      return 0;
    }
    const uint8_t* p = data_.data() + offset;
    uint64_t v = 0;
    if constexpr (E == Endian::Little) {
      for (size_t i = width; i-- > 0;) v = (v << 8) | p[i];
    } else {
      for (size_t i = 0; i < width; ++i) v = (v << 8) | p[i];
    }
    return v;
  }

  std::span<const uint8_t> data_;
  bool ok_ = true;
};

using LeReader = Reader<Endian::Little>;
using BeReader = Reader<Endian::Big>;

// One-shot helpers for a single field; out-of-range reads give 0.
inline uint16_t Le16(std::span<const uint8_t> d, size_t off) { return LeReader(d).U16(off); }
inline uint32_t Le32(std::span<const uint8_t> d, size_t off) { return LeReader(d).U32(off); }
inline uint64_t Le64(std::span<const uint8_t> d, size_t off) { return LeReader(d).U64(off); }
inline uint16_t Be16(std::span<const uint8_t> d, size_t off) { return BeReader(d).U16(off); }
inline uint32_t Be32(std::span<const uint8_t> d, size_t off) { return BeReader(d).U32(off); }
inline uint64_t Be64(std::span<const uint8_t> d, size_t off) { return BeReader(d).U64(off); }

// Writers, for building fixtures and in-memory structures (never device data).
inline void PutLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * (3 - i)));
}

}  // namespace bytes
