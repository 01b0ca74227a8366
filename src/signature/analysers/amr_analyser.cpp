// AMR (narrow band, the 3GPP storage format): "#!AMR\n", then frames, each a
// header byte (bit 7 zero, frame type in bits 3 to 6, quality bit 2, bits 0
// and 1 zero) and the speech bits of its type. The file has no length and no
// end mark: it ends where a byte is no frame header.
#include <algorithm>
#include <array>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kMagic[6] = {'#', '!', 'A', 'M', 'R', '\n'};
constexpr uint8_t kNotInHeader = 0x83;
// Bytes per frame, header included, by frame type: the eight speech modes
// (4.75 to 12.2 kbit/s), the comfort-noise frame, and "no data". Types 9 to
// 14 (other codecs' noise frames, reserved) do not occur in a file: 0.
constexpr std::array<uint8_t, 16> kFrameBytes = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};
// Shorter files are too little to tell from chance.
constexpr uint64_t kMinFile = 512;

uint8_t FrameBytes(uint8_t header) { return (header & kNotInHeader) != 0 ? 0 : kFrameBytes[(header >> 3) & 15]; }

class FileAnalyserAmr final : public IRawFileAnalyser {
 public:
  FileAnalyserAmr() : IRawFileAnalyser(kTypeAmr) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kMagic, sizeof kMagic); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::BeReader r(sector);
    if (!r.Equals(0, kMagic, sizeof kMagic) || FrameBytes(r.U8(6)) == 0 || r.U32(6) == 0) return 0;
    info.typeCode = kTypeAmr;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = reader.Limit();
    uint64_t offset = sizeof kMagic;
    // Every frame is at least one byte and the offset never passes the
    // limit, so the walk ends.
    for (;;) {
      const uint8_t* p = reader.Get(offset, 1);
      if (p == nullptr) break;  // the device's end
      const uint8_t length = FrameBytes(*p);
      if (length == 0) break;
      // Four zero bytes are the slack after the file, not frames.
      if (*p == 0) {
        const uint8_t* z = reader.Get(offset, 4);
        if (z == nullptr || bytes::Be32(std::span<const uint8_t>(z, 4), 0) == 0) break;
      }
      if (length > limit - std::min(limit, offset)) return 0;  // larger than may be carved
      // A frame cut by the device's end is not part of the file.
      if (reader.Get(offset + length - 1, 1) == nullptr) break;
      offset += length;
    }
    if (offset < kMinFile) return 0;
    info.size = offset;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeAmrAnalyser(int) { return std::make_unique<FileAnalyserAmr>(); }

}  // namespace signature
