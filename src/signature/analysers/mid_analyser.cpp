// MIDI: the header chunk "MThd" (length 6: format, track count, division),
// then one "MTrk" chunk per track, each with its big-endian length. A track
// ends with the end-of-track event FF 2F 00, which is how a track whose
// bytes were replaced by other data is told from a whole one.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kHeader[8] = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
constexpr uint8_t kTrack[4] = {'M', 'T', 'r', 'k'};
constexpr uint8_t kEndOfTrack[3] = {0xFF, 0x2F, 0x00};
constexpr uint64_t kHeaderChunk = 14;

class FileMIDAnalyser final : public IRawFileAnalyser {
 public:
  FileMIDAnalyser() : IRawFileAnalyser(kTypeMid) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kHeader, sizeof kHeader); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::BeReader r(sector);
    if (!r.Equals(0, kHeader, sizeof kHeader) || r.U16(8) > 2 || r.U16(10) == 0) return 0;
    info.typeCode = kTypeMid;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = reader.Limit();
    const uint8_t* h = reader.Get(0, kHeaderChunk);
    if (h == nullptr) return 0;
    const uint32_t tracks = bytes::BeReader(std::span<const uint8_t>(h, kHeaderChunk)).U16(10);
    uint64_t offset = kHeaderChunk;
    uint32_t whole = 0;
    // At most the header's track count of chunks, each at least 8 bytes.
    while (whole < tracks) {
      const uint8_t* c = reader.Get(offset, 8);
      if (c == nullptr) break;
      bytes::BeReader chunk(std::span<const uint8_t>(c, 8));
      if (!chunk.Equals(0, kTrack, sizeof kTrack)) break;
      const uint64_t length = chunk.U32(4);
      if (length < sizeof kEndOfTrack) break;
      if (length + 8 > limit || offset > limit - 8 - length) return 0;  // larger than may be carved
      // A track that does not end with its end-of-track event is damage:
      // the file ends before it.
      const uint8_t* end = reader.Get(offset + 8 + length - sizeof kEndOfTrack, sizeof kEndOfTrack);
      if (end == nullptr || !bytes::BeReader(std::span<const uint8_t>(end, 3)).Equals(0, kEndOfTrack, 3)) break;
      offset += 8 + length;
      ++whole;
    }
    if (whole == 0) return 0;
    info.size = offset;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeMidAnalyser(int) { return std::make_unique<FileMIDAnalyser>(); }

}  // namespace signature
