// Flash Video: "FLV", version 1, a flags byte (bit 0 video, bit 2 audio) and
// the big-endian length of the header; then tags, each preceded by the size
// of the tag before it (0 before the first). A tag is a type byte (audio 8,
// video 9, script data 18; bit 5 marks it filtered), a 24-bit data size, a
// 24-bit time with an extension byte, a 24-bit stream id that is always 0,
// then its data. The file ends with the size field of its last tag.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kSignature[4] = {'F', 'L', 'V', 1};
constexpr uint8_t kKnownFlags = 0x05;
constexpr uint32_t kMinHeader = 9;
constexpr size_t kSizeField = 4;
constexpr size_t kTagHeader = 11;

// The size field before a tag names the tag before it: its data and its
// 11-byte header (one old writer left the value in the field's first two
// bytes). Before the first tag it is 0; some writers put 0 everywhere.
enum class SizeField { kNames, kZero, kOther };

SizeField ReadSizeField(const uint8_t* field, uint32_t previousData, bool tagBefore) {
  bytes::BeReader r(field, kSizeField);
  const uint32_t expected = previousData + kTagHeader;
  if (r.U32(0) == expected || r.U16(0) == expected) return SizeField::kNames;
  if (r.U32(0) == 0) return tagBefore ? SizeField::kZero : SizeField::kNames;
  return SizeField::kOther;
}

// Only the three kinds of tag exist; the two top bits are reserved.
bool IsTagType(uint8_t type) {
  if ((type & 0xC0) != 0) return false;
  const uint8_t kind = type & 0x1F;
  return kind == 8 || kind == 9 || kind == 18;
}

class FileAnalyser_flv final : public IRawFileAnalyser {
 public:
  FileAnalyser_flv() : IRawFileAnalyser(kTypeFlv) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kSignature, sizeof kSignature); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::BeReader r(sector);
    if (!r.Equals(0, kSignature, sizeof kSignature)) return 0;
    if ((r.U8(4) & ~kKnownFlags) != 0 || r.U32(5) < kMinHeader || !r.ok()) return 0;
    info.typeCode = kTypeFlv;
    return 1;
  }

  // Tag by tag, each one taken only when the size field after it names it:
  // the file ends after the last size field that does. A tag that breaks the
  // chain (other data behind a fragment, a damaged tag, the device's end)
  // ends the file at the whole tags before it; a tag that reaches past the
  // size limit makes the file larger than may be carved, and it is dropped.
  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = reader.Limit();
    const uint8_t* head = reader.Get(0, kMinHeader);
    if (head == nullptr) return 0;
    uint64_t offset = bytes::BeReader(head, kMinHeader).U32(5);
    uint32_t previousData = 0;
    uint64_t end = 0;
    bool tagBefore = false;  // a tag was taken and waits for its size field
    uint64_t wholeTags = 0;
    // Each turn moves at least 16 bytes on and the offset never passes the
    // limit, so the walk ends.
    for (;;) {
      if (offset > limit || limit - offset < kSizeField) return 0;
      const uint8_t* field = reader.Get(offset, kSizeField);
      if (field == nullptr) break;
      const SizeField named = ReadSizeField(field, previousData, tagBefore);
      if (named == SizeField::kOther) break;
      const uint64_t fieldEnd = offset + kSizeField;
      auto close = [&] {
        end = fieldEnd;
        if (tagBefore) ++wholeTags;
      };
      if (named == SizeField::kNames) close();
      const uint8_t* tag = reader.Get(fieldEnd, kTagHeader);
      if (tag == nullptr) break;
      bytes::BeReader t(tag, kTagHeader);
      const uint32_t dataSize = t.U24(1);
      if (!IsTagType(t.U8(0)) || dataSize == 0 || t.U24(8) != 0) break;
      // A zero field vouches for the tag before it only when a tag follows:
      // zeros after a file cut before its last size field would pass too.
      if (named == SizeField::kZero) close();
      const uint64_t next = uint64_t{kTagHeader} + dataSize;
      if (next > limit - fieldEnd) return 0;
      offset = fieldEnd + next;
      previousData = dataSize;
      tagBefore = true;
    }
    // A header with no whole tag behind it holds nothing to save.
    if (wholeTags == 0) return 0;
    info.size = end;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeFlvAnalyser(int) { return std::make_unique<FileAnalyser_flv>(); }

}  // namespace signature
