// ASF (WMV, WMA): a chain of top-level objects, each a 16-byte identifier
// and a 64-bit little-endian size that counts its own 24 bytes. The header
// object comes first and holds the file properties; the data object with the
// packets follows; after it a writer may put index objects (one simple index
// per video stream, the index object, the media-object and timecode indexes).
#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

using Guid = uint8_t[16];

constexpr Guid kHeaderObject = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kDataObject = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                  0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// The objects that may stand after the data object.
constexpr Guid kSimpleIndex = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                               0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
constexpr Guid kIndex = {0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11,
                         0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE};
constexpr Guid kMediaObjectIndex = {0xF8, 0x03, 0xB1, 0xFE, 0xAD, 0x12, 0x64, 0x4C,
                                    0x84, 0x0F, 0x2A, 0x1D, 0x2F, 0x7A, 0xD4, 0x8C};
constexpr Guid kTimecodeIndex = {0xD0, 0x3F, 0xB7, 0x3C, 0x4A, 0x0C, 0x03, 0x48,
                                 0x95, 0x3D, 0xED, 0xF7, 0xB6, 0x22, 0x8F, 0x0C};

constexpr size_t kObjectHeader = 24;
constexpr uint64_t kHeaderObjectMin = 30;  // + object count, two reserved bytes
constexpr uint64_t kDataObjectMin = 50;    // + file id, packet count, reserved
constexpr size_t kFilePropertiesMin = 104;
constexpr uint32_t kBroadcast = 0x01;
// Header objects hold a dozen objects in practice; the index objects after
// the data one are one per stream at most, a few kinds of them.
constexpr uint32_t kMaxHeaderObjects = 1024;
constexpr int kMaxTrailingObjects = 256;
// A packet starts with its error-correction flags (present, two bytes of
// data) and two zero bytes: every writer of fixed-size packets puts them.
constexpr uint8_t kPacketStart[3] = {0x82, 0x00, 0x00};
constexpr uint32_t kMinPacket = 32;
constexpr uint32_t kMaxPacket = 1u << 20;
// A writer that could not go back to fill in the sizes (a pipe) ends with a
// 12-byte streaming end chunk: "$E", its length 8, a sequence number, two
// bytes, the length again.
constexpr size_t kEndChunk = 12;

bool Is(const uint8_t* at, const Guid& id) { return std::memcmp(at, id, sizeof(Guid)) == 0; }

bool FollowsData(const uint8_t* at) {
  return Is(at, kSimpleIndex) || Is(at, kIndex) || Is(at, kMediaObjectIndex) || Is(at, kTimecodeIndex);
}

// What the file properties object says, where the header holds one.
struct FileProperties {
  bool found = false;
  uint64_t fileSize = 0;
  uint32_t flags = 0;
  uint32_t minPacket = 0;
  uint32_t maxPacket = 0;
};

// The header's objects, in the header object's bounds, up to the count it
// states.
FileProperties ReadFileProperties(RawBlockReader& reader, uint64_t headerSize, uint32_t count) {
  FileProperties out;
  uint64_t at = kHeaderObjectMin;
  for (uint32_t i = 0; i < std::min(count, kMaxHeaderObjects) && headerSize - at >= kObjectHeader; ++i) {
    const uint8_t* p = reader.Get(at, kObjectHeader);
    if (p == nullptr) break;
    const uint64_t size = bytes::LeReader(p, kObjectHeader).U64(16);
    if (size < kObjectHeader || size > headerSize - at) break;
    if (Is(p, kFileProperties)) {
      if (size < kFilePropertiesMin) break;
      const uint8_t* q = reader.Get(at, kFilePropertiesMin);
      if (q == nullptr) break;
      bytes::LeReader f(q, kFilePropertiesMin);
      out.found = true;
      out.fileSize = f.U64(40);
      out.flags = f.U32(88);
      out.minPacket = f.U32(92);
      out.maxPacket = f.U32(96);
      break;
    }
    at += size;
  }
  return out;
}

class FileASFAnalyser final : public IRawFileAnalyser {
 public:
  FileASFAnalyser() : IRawFileAnalyser(kTypeAsf) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kHeaderObject, sizeof kHeaderObject); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, kHeaderObject, sizeof kHeaderObject)) return 0;
    info.typeCode = kTypeAsf;
    return 1;
  }

  // The header object, the data object, then the known objects that follow
  // it, each size checked against what is left up to the size limit and the
  // device's end (a file that does not fit is dropped: a cut one is not
  // whole). Where the file properties state the file's size, it settles the
  // length when it reaches further (an index lost behind a fragment shows as
  // damage, not as a shorter file), and a header and data object that do not
  // fit in it are taken for damage.
  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = std::min(reader.Limit(), BytesToDeviceEnd(reader.Device(), info.startSector));
    const uint8_t* p = reader.Get(0, kHeaderObjectMin);
    if (p == nullptr) return 0;
    bytes::LeReader head(p, kHeaderObjectMin);
    const uint64_t headerSize = head.U64(16);
    if (headerSize < kHeaderObjectMin || headerSize > limit) return 0;
    const FileProperties props = ReadFileProperties(reader, headerSize, head.U32(24));
    const bool broadcast = props.found && (props.flags & kBroadcast) != 0;

    uint64_t offset = headerSize;
    if (limit - offset < kDataObjectMin) return 0;
    p = reader.Get(offset, kObjectHeader);
    if (p == nullptr || !Is(p, kDataObject)) return 0;
    const uint64_t dataSize = bytes::LeReader(p, kObjectHeader).U64(16);
    const uint32_t packet = props.minPacket == props.maxPacket ? props.minPacket : 0;
    const bool fixedPackets = packet >= kMinPacket && packet <= kMaxPacket;
    bool streamed = false;
    if (broadcast && fixedPackets && dataSize < kDataObjectMin + packet) {
      // Written where the sizes could not be filled in afterwards: the data
      // object's size holds no packet, so the packets are counted.
      offset += kDataObjectMin;
      uint64_t packets = 0;
      // Each turn moves a packet on and the offset never passes the limit.
      while (limit - offset >= packet) {
        const uint8_t* q = reader.Get(offset, sizeof kPacketStart);
        if (q == nullptr || std::memcmp(q, kPacketStart, sizeof kPacketStart) != 0) break;
        offset += packet;
        ++packets;
      }
      if (packets == 0) return 0;
      streamed = true;
    } else {
      if (dataSize < kDataObjectMin || dataSize > limit - offset) return 0;
      offset += dataSize;
    }
    const uint64_t dataEnd = offset;
    for (int i = 0; i < kMaxTrailingObjects && limit - offset >= kObjectHeader; ++i) {
      const uint8_t* q = reader.Get(offset, kObjectHeader);
      if (q == nullptr || !FollowsData(q)) break;
      const uint64_t size = bytes::LeReader(q, kObjectHeader).U64(16);
      if (size < kObjectHeader) break;
      if (size > limit - offset) return 0;
      offset += size;
    }
    if (streamed && limit - offset >= kEndChunk) {
      const uint8_t* q = reader.Get(offset, kEndChunk);
      bytes::LeReader c(q, q != nullptr ? kEndChunk : 0);
      if (q != nullptr && c.U16(0) == 0x4524 && c.U16(2) == 8 && c.U16(10) == 8) offset += kEndChunk;
    }
    if (props.found && !broadcast && props.fileSize != 0) {
      if (props.fileSize < dataEnd) return 0;
      if (props.fileSize > offset) {
        if (props.fileSize > limit) return 0;
        offset = props.fileSize;
      }
    }
    info.size = offset;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeAsfAnalyser(int) { return std::make_unique<FileASFAnalyser>(); }

}  // namespace signature
