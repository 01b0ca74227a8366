// Builds FILE records byte by byte for the tests, in their on-disk form
// (update sequence number over the sector tails).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace ntfstest {

// Attributes are kept as finished byte vectors in the order they are added. Build lays them one
// after another from the first 8-aligned offset past the update sequence array, ends them with
// 0xFFFFFFFF and then applies the sector fixup. Every setter returns *this, so calls chain.
class RecordBuilder {
 public:
  explicit RecordBuilder(uint32_t number = 40, bool inUse = true, bool directory = false) : number_(number) {
    // Bit 0 marks the record in use and bit 1 marks a directory, so the defaults give 1 and an
    // in-use directory gives 3.
    flags_ = (inUse ? 1 : 0) | (directory ? 2 : 0);
  }

  RecordBuilder& UsaOffset(uint16_t offset) {
    usaOffset_ = offset;
    return *this;
  }
  RecordBuilder& BaseReference(uint64_t ref) {
    base_ = ref;
    return *this;
  }
  RecordBuilder& StdInfo(uint64_t created, uint64_t modified, uint64_t accessed, uint32_t dos) {
    std::vector<uint8_t> v(0x48, 0);
    bytes::PutLe64(&v[0x00], created);
    bytes::PutLe64(&v[0x08], modified);
    // The modified time goes both to 0x08 and to 0x10, so those two fields always match.
    bytes::PutLe64(&v[0x10], modified);
    bytes::PutLe64(&v[0x18], accessed);
    bytes::PutLe32(&v[0x20], dos);
    return Resident(0x10, v);
  }
  RecordBuilder& FileName(const std::u16string& name, uint64_t parent, uint8_t nameSpace, uint64_t created = 0,
                          uint64_t size = 0, uint32_t flags = 0) {
    // The value is 0x42 bytes of fixed fields plus two bytes per UTF-16 unit, so "ab" gives 0x46
    // bytes.
    std::vector<uint8_t> v(0x42 + 2 * name.size(), 0);
    // Bits 48 and up of the parent reference get 1, the sequence number in a 48+16-bit file
    // reference.
    bytes::PutLe64(&v[0x00], parent | (1ULL << 48));
    bytes::PutLe64(&v[0x08], created);
    bytes::PutLe64(&v[0x28], size);
    bytes::PutLe64(&v[0x30], size);
    bytes::PutLe32(&v[0x38], flags);
    v[0x40] = static_cast<uint8_t>(name.size());
    v[0x41] = nameSpace;
    for (size_t i = 0; i < name.size(); ++i) bytes::PutLe16(&v[0x42 + 2 * i], name[i]);
    return Resident(0x30, v);
  }
  RecordBuilder& Resident(uint32_t type, const std::vector<uint8_t>& value, uint16_t flags = 0,
                          const std::u16string& name = {}) {
    const size_t nameBytes = 2 * name.size();
    // The name follows the 0x18-byte header and the value starts at the next multiple of 8. A
    // two-unit name ends at 0x1C, so the value starts at 0x20.
    const size_t valueOffset = Align(0x18 + nameBytes);
    // The total length is rounded to 8 and written at offset 4; Build steps from one attribute to
    // the next by this size.
    std::vector<uint8_t> a(Align(valueOffset + value.size()), 0);
    bytes::PutLe32(&a[0], type);
    bytes::PutLe32(&a[4], static_cast<uint32_t>(a.size()));
    a[9] = static_cast<uint8_t>(name.size());
    bytes::PutLe16(&a[0x0A], 0x18);
    bytes::PutLe16(&a[0x0C], flags);
    bytes::PutLe32(&a[0x10], static_cast<uint32_t>(value.size()));
    bytes::PutLe16(&a[0x14], static_cast<uint16_t>(valueOffset));
    for (size_t i = 0; i < name.size(); ++i) bytes::PutLe16(&a[0x18 + 2 * i], name[i]);
    std::copy(value.begin(), value.end(), a.begin() + static_cast<long>(valueOffset));
    attrs_.push_back(a);
    return *this;
  }
  RecordBuilder& NonResident(uint32_t type, const std::vector<uint8_t>& pairs, uint64_t firstVcn, uint64_t lastVcn,
                             uint64_t realSize, uint16_t flags = 0, const std::u16string& name = {}) {
    const size_t nameBytes = 2 * name.size();
    // The non-resident header is 0x40 bytes, and the mapping pairs start 8-aligned after any name.
    const size_t pairsOffset = Align(0x40 + nameBytes);
    // The extra byte leaves a zero after the pairs that ends the run list. Three bytes of pairs
    // and no name give 0x40+3+1=0x44, rounded up to 0x48.
    std::vector<uint8_t> a(Align(pairsOffset + pairs.size() + 1), 0);
    bytes::PutLe32(&a[0], type);
    bytes::PutLe32(&a[4], static_cast<uint32_t>(a.size()));
    a[8] = 1;
    a[9] = static_cast<uint8_t>(name.size());
    bytes::PutLe16(&a[0x0A], 0x40);
    bytes::PutLe16(&a[0x0C], flags);
    bytes::PutLe64(&a[0x10], firstVcn);
    bytes::PutLe64(&a[0x18], lastVcn);
    bytes::PutLe16(&a[0x20], static_cast<uint16_t>(pairsOffset));
    // The allocated size assumes 4096-byte clusters, so lastVcn 2 gives 12288.
    bytes::PutLe64(&a[0x28], (lastVcn + 1) * 4096);
    bytes::PutLe64(&a[0x30], realSize);
    bytes::PutLe64(&a[0x38], realSize);
    for (size_t i = 0; i < name.size(); ++i) bytes::PutLe16(&a[0x40 + 2 * i], name[i]);
    std::copy(pairs.begin(), pairs.end(), a.begin() + static_cast<long>(pairsOffset));
    attrs_.push_back(a);
    return *this;
  }
  // A resident attribute list naming the records that hold each attribute.
  RecordBuilder& AttributeList(const std::vector<std::pair<uint32_t, uint64_t>>& entries) {
    std::vector<uint8_t> v;
    for (const auto& [type, record] : entries) {
      std::vector<uint8_t> e(0x20, 0);
      bytes::PutLe32(&e[0], type);
      // Each entry is 0x20 bytes with its own length at offset 4; only the type and the record
      // reference are filled in.
      bytes::PutLe16(&e[4], 0x20);
      bytes::PutLe64(&e[0x10], record);
      v.insert(v.end(), e.begin(), e.end());
    }
    return Resident(0x20, v);
  }

  // 1024 bytes in the on-disk form.
  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> r(1024, 0);
    std::copy_n("FILE", 4, r.begin());
    bytes::PutLe16(&r[0x04], usaOffset_);
    // A count of 3 is the sequence number plus one saved tail for each of the two 512-byte
    // sectors.
    bytes::PutLe16(&r[0x06], 3);
    bytes::PutLe64(&r[0x08], 0x1234);
    bytes::PutLe16(&r[0x10], 1);
    bytes::PutLe16(&r[0x12], 1);
    // The array takes 6 bytes. The default offset 0x30 ends it at 0x36, so the first attribute
    // starts at 0x38.
    const size_t first = Align(usaOffset_ + 6u);
    bytes::PutLe16(&r[0x14], static_cast<uint16_t>(first));
    bytes::PutLe16(&r[0x16], flags_);
    bytes::PutLe32(&r[0x1C], 1024);
    bytes::PutLe64(&r[0x20], base_);
    // The record number is written only when the array starts at 0x30 or later; a smaller
    // UsaOffset lets the array itself cover 0x2C.
    if (usaOffset_ >= 0x30) bytes::PutLe32(&r[0x2C], number_);
    size_t at = first;
    for (const auto& a : attrs_) {
      // The attributes plus the 8 bytes of the end marker must fit within the 1024 bytes.
      std::copy(a.begin(), a.end(), r.begin() + static_cast<long>(at));
      at += a.size();
    }
    bytes::PutLe32(&r[at], 0xFFFFFFFF);
    // The used size is the marker's offset plus 8.
    bytes::PutLe32(&r[0x18], static_cast<uint32_t>(at + 8));
    // Update sequence: the tails go to the array, the number over them.
    const uint16_t usn = 0x0007;
    bytes::PutLe16(&r[usaOffset_], usn);
    for (int i = 0; i < 2; ++i) {
      // The last two bytes of each sector (510-511 and 1022-1023) are saved into array slots 1 and
      // 2 and then replaced by usn. A reader must put them back before any attribute that reaches
      // those offsets reads correctly.
      r[usaOffset_ + 2 + 2 * i] = r[510 + 512 * i];
      r[usaOffset_ + 3 + 2 * i] = r[511 + 512 * i];
      bytes::PutLe16(&r[510 + 512 * i], usn);
    }
    return r;
  }

 private:
  // Rounds up to a multiple of 8: 0x1C becomes 0x20, and 0x20 stays.
  static size_t Align(size_t n) { return (n + 7) & ~size_t{7}; }
  uint32_t number_;
  uint16_t flags_;
  uint16_t usaOffset_ = 0x30;
  uint64_t base_ = 0;
  // Complete attributes, in the order they were added.
  std::vector<std::vector<uint8_t>> attrs_;
};

}  // namespace ntfstest
