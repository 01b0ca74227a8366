// The audio analysers (MP3, FLAC, MIDI, AMR, Magic Lantern video): real
// samples made by real tools found whole at their sector, each split in two
// with other data between, the rules that end a walk, and damaged samples
// scanned without harm.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "signature/file_type_catalogue.h"
#include "signature/type_code.h"
#include "signature_test_util.h"
#include "storage/memory_dev.h"
#include "support/sha256.h"
#include "support/test_support.h"

using namespace signature;
using sigtest::Found;
using sigtest::Placed;
using sigtest::ScanFragmented;
using sigtest::ScanImage;
using sigtest::ScanPlaced;

namespace {

constexpr uint64_t kAt = sigtest::kSampleSector;

std::vector<int> AllTypes() { return FileTypeCatalogue::Get().AllTypes(); }





void Append(std::vector<uint8_t>& b, const std::vector<uint8_t>& more) { b.insert(b.end(), more.begin(), more.end()); }

// An ID3v2 tag header of the given version for a tag of `size` bytes after it.
std::vector<uint8_t> Id3Header(uint8_t version, uint32_t size, uint8_t flags = 0) {
  return {'I',
          'D',
          '3',
          version,
          0,
          flags,
          static_cast<uint8_t>((size >> 21) & 0x7F),
          static_cast<uint8_t>((size >> 14) & 0x7F),
          static_cast<uint8_t>((size >> 7) & 0x7F),
          static_cast<uint8_t>(size & 0x7F)};
}

// Made by hand: an ID3v2 tag of 30 bytes, then `count` MPEG audio frames with
// header `header` and `length` bytes each (their data a pattern that holds
// no sync).
std::vector<uint8_t> HandMadeMp3(uint32_t header, size_t length, int count, uint8_t version = 3) {
  auto b = Id3Header(version, 30);
  b.resize(b.size() + 30, 0x20);
  for (int i = 0; i < count; ++i) {
    const size_t at = b.size();
    b.resize(at + length, 0x5C);
    bytes::PutBe32(b.data() + at, header);
  }
  return b;
}

std::vector<uint8_t> Id3v1Trailer() {
  std::vector<uint8_t> t(128, ' ');
  std::memcpy(t.data(), "TAG", 3);
  return t;
}

}  // namespace

TEST(AudioAnalysers, SamplesAreFoundWholeAndSavedByteExact) {
  struct Case {
    const char* file;
    int code;
  };
  const Case cases[] = {
      {"audio/lame-cbr128.mp3", kTypeMp3},
      {"audio/lame-vbr-mpeg2.mp3", kTypeMp3},
      {"audio/lame-mpeg25.mp3", kTypeMp3},
      {"audio/ffmpeg-v24-id3v1.mp3", kTypeMp3},
      {"audio/ffmpeg-v23-vbr.mp3", kTypeMp3},
      {"audio/flac-4096.flac", kTypeFlac},
      {"audio/flac-1152-bare.flac", kTypeFlac},
      {"audio/flac-576-picture.flac", kTypeFlac},
      {"audio/ffmpeg.flac", kTypeFlac},
      {"audio/three-tracks.mid", kTypeMid},
      {"audio/midi.midi", kTypeMid},
      {"audio/amr.amr", kTypeAmr},
  };
  for (const Case& c : cases) {
    const auto file = sigtest::Sample(c.file);
    ASSERT_FALSE(file.empty()) << c.file;
    for (const auto& types : {std::vector<int>{c.code}, AllTypes()}) {
      SCOPED_TRACE(std::string(c.file) + (types.size() == 1 ? " alone" : " among all"));
      Found f = ScanPlaced(file, types);
      ASSERT_NE(f.hit, nullptr);
      EXPECT_EQ(f.results->Count(), 1u);
      EXPECT_EQ(f.hit->typeCode, c.code);
      EXPECT_EQ(f.hit->size, file.size());
      EXPECT_EQ(testsupport::Sha256Hex(sigtest::HitBytes(*f.dev, *f.hit)), testsupport::Sha256Hex(file));
    }
  }
}

TEST(AudioAnalysers, Mp3FrameLengthsOfEveryLayerAndVersion) {
  struct Case {
    const char* name;
    uint32_t header;
    size_t length;
  };
  const Case cases[] = {
      {"MPEG-1 layer III 128 kbit/s 44.1 kHz", 0xFFFB9000, 417},
      {"... padded", 0xFFFB9200, 418},
      {"MPEG-1 layer III 40 kbit/s 32 kHz padded", 0xFFFB2A00, 181},
      {"MPEG-2 layer III 56 kbit/s 22.05 kHz", 0xFFF37054, 182},
      {"MPEG-2 layer III 96 kbit/s 22.05 kHz padded", 0xFFF3A260, 314},
      {"MPEG-2.5 layer III 8 kbit/s 8 kHz", 0xFFE31800, 72},
      {"MPEG-1 layer I 32 kbit/s 32 kHz", 0xFFFF1800, 48},
      {"... padded (one slot of four bytes)", 0xFFFF1A00, 52},
      {"MPEG-1 layer I 448 kbit/s 44.1 kHz", 0xFFFFE000, 484},
      {"MPEG-2 layer I 256 kbit/s 16 kHz", 0xFFF7E800, 768},
      {"MPEG-1 layer II 384 kbit/s 48 kHz", 0xFFFDE400, 1152},
      {"MPEG-2 layer II 160 kbit/s 24 kHz", 0xFFF5E400, 960},
  };
  for (const Case& c : cases) {
    const auto file = HandMadeMp3(c.header, c.length, 5);
    Found f = ScanPlaced(file, {kTypeMp3});
    ASSERT_NE(f.hit, nullptr) << c.name;
    EXPECT_EQ(f.hit->size, 40 + 5 * c.length) << c.name;
  }
}

TEST(AudioAnalysers, Mp3TagsAndTheEndOfTheFrames) {
  const uint32_t header = 0xFFFB9000;  // 417 bytes a frame
  const auto frames = HandMadeMp3(header, 417, 4);
  const size_t whole = frames.size();
  auto v22 = frames;
  v22[3] = 2;
  auto v24 = frames;
  v24[3] = 4;
  // Version 4's footer flag: a copy of the header after the tag.
  auto footer = Id3Header(4, 30, 0x10);
  footer.resize(footer.size() + 30, 0x20);
  Append(footer, {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 30});
  Append(footer, std::vector<uint8_t>(frames.begin() + 40, frames.end()));
  auto trailer = frames;
  Append(trailer, Id3v1Trailer());
  auto strayTrailer = frames;  // two stray bytes before the ID3v1 tag
  Append(strayTrailer, {0x11, 0x22});
  Append(strayTrailer, Id3v1Trailer());
  auto strayByte = HandMadeMp3(header, 417, 2);  // one stray byte between two frames
  strayByte.push_back(0x11);
  Append(strayByte, std::vector<uint8_t>(frames.begin() + 40, frames.begin() + 40 + 2 * 417));
  auto twoStray = HandMadeMp3(header, 417, 2);  // two: the file ends before them
  Append(twoStray, {0x11, 0x22});
  Append(twoStray, std::vector<uint8_t>(frames.begin() + 40, frames.begin() + 40 + 2 * 417));
  auto otherRate = frames;  // a frame of another sampling rate (48 kHz) is another stream
  bytes::PutBe32(otherRate.data() + 40 + 2 * 417, 0xFFFB9400);
  auto zeros = Id3Header(3, 30);  // zeros after the tag before the first frame
  zeros.resize(40 + 300, 0);
  Append(zeros, std::vector<uint8_t>(frames.begin() + 40, frames.end()));
  auto tagOnly = Id3Header(3, 1000);  // a tag with no frame after it
  tagOnly.resize(1010, 0x41);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;
  };
  const Case cases[] = {
      {"ID3v2.3", frames, whole},
      {"ID3v2.2", v22, whole},
      {"ID3v2.4", v24, whole},
      {"ID3v2.4 with its footer", footer, footer.size()},
      {"ID3v1 trailer", trailer, trailer.size()},
      {"ID3v1 trailer after two stray bytes", strayTrailer, strayTrailer.size()},
      {"a stray byte between frames", strayByte, strayByte.size()},
      {"two stray bytes between frames", twoStray, 40 + 2 * 417},
      {"a frame of another sampling rate", otherRate, 40 + 2 * 417},
      {"zeros before the first frame", zeros, zeros.size()},
      {"a tag alone", tagOnly, 0},
  };
  for (const Case& c : cases) {
    Found f = ScanPlaced(c.file, {kTypeMp3});
    ASSERT_NE(f.hit, nullptr) << c.name;
    EXPECT_EQ(f.hit->size, c.size) << c.name;
  }
  // Tag headers no tagger writes are not taken: versions 2.1 and 2.5, a
  // size byte with its top bit set, flags no version has.
  auto v21 = frames;
  v21[3] = 1;
  auto v25 = frames;
  v25[3] = 5;
  auto badSize = frames;
  badSize[7] = 0x80;
  auto badFlags = frames;
  badFlags[5] = 0x01;
  for (const auto& bad : {v21, v25, badSize, badFlags}) EXPECT_EQ(ScanPlaced(bad, {kTypeMp3}).hit, nullptr);
}

TEST(AudioAnalysers, Mp3SizeLimitAndDeviceEnd) {
  const auto file = sigtest::Sample("audio/lame-vbr-mpeg2.mp3");  // frames, then an ID3v1 trailer
  {
    sigtest::MaxFileSize limit(file.size() - 128);  // the frames fit, the trailer does not
    Found f = ScanPlaced(file, {kTypeMp3});
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, 0u);
  }
  {
    sigtest::MaxFileSize limit(file.size());
    Found f = ScanPlaced(file, {kTypeMp3});
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, file.size());
  }
  // The last frame cut by the device's end: the frames before it.
  const auto frames = HandMadeMp3(0xFFFB9000, 417, 4);
  auto image = sigtest::MakeImage(kAt + 4, {Placed{kAt, frames}});
  image.resize(kAt * 512 + 40 + 3 * 417 + 100);
  image.resize(image.size() / 512 * 512);
  Found f = ScanImage(image, {kTypeMp3});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 40 + 2 * 417u);
}

namespace {

// Where a FLAC file's frames begin: after its last metadata block.
size_t FlacMetadataEnd(const std::vector<uint8_t>& file) {
  size_t at = 4;
  for (bool last = false; !last;) {
    last = (file[at] & 0x80) != 0;
    at += 4 + (size_t{file[at + 1]} << 16 | size_t{file[at + 2]} << 8 | file[at + 3]);
  }
  return at;
}

uint32_t FlacMaxFrame(const std::vector<uint8_t>& file) {
  return uint32_t{file[15]} << 16 | uint32_t{file[16]} << 8 | file[17];
}

// STREAMINFO as a writer that cannot seek back leaves it: no frame sizes, no
// count of samples.
std::vector<uint8_t> WithoutStreamLength(std::vector<uint8_t> file) {
  std::fill(file.begin() + 12, file.begin() + 18, 0);  // smallest and largest frame
  file[21] &= 0xF0;                                    // the count's top four bits
  std::fill(file.begin() + 22, file.begin() + 26, 0);
  return file;
}

bool SavedPrefixMatches(const Found& f, const std::vector<uint8_t>& file) {
  const auto saved = sigtest::HitBytes(*f.dev, *f.hit);
  return saved.size() == f.hit->size && saved.size() <= file.size() &&
         std::equal(saved.begin(), saved.end(), file.begin());
}

}  // namespace

TEST(AudioAnalysers, FlacWithoutTheStreamLength) {
  for (const char* name : {"audio/flac-1152-bare.flac", "audio/ffmpeg.flac", "audio/flac-576-picture.flac"}) {
    SCOPED_TRACE(name);
    const auto file = WithoutStreamLength(sigtest::Sample(name));
    Found f = ScanPlaced(file, {kTypeFlac});
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, file.size());
  }
}

TEST(AudioAnalysers, FlacFramesThatDoNotHoldTogether) {
  for (const char* name : {"audio/flac-4096.flac", "audio/flac-576-picture.flac"}) {
    SCOPED_TRACE(name);
    const auto file = sigtest::Sample(name);
    const size_t frames = FlacMetadataEnd(file);
    const size_t maxFrame = FlacMaxFrame(file);
    ASSERT_GT(maxFrame, 0u);
    // A changed byte in the middle of the audio: the file ends with the
    // last frame before it, whole.
    for (bool known : {true, false}) {
      auto damaged = known ? file : WithoutStreamLength(file);
      const size_t at = frames + (file.size() - frames) / 2;
      damaged[at] ^= 0x21;
      Found f = ScanPlaced(damaged, {kTypeFlac});
      ASSERT_NE(f.hit, nullptr);
      EXPECT_LE(f.hit->size, at);
      EXPECT_GT(f.hit->size + maxFrame, at);
      EXPECT_TRUE(SavedPrefixMatches(f, damaged));
    }
    // The metadata alone, or a damaged first frame: nothing to carve.
    auto first = file;
    first[frames + 20] ^= 0x21;
    for (const auto& bad : {std::vector<uint8_t>(file.begin(), file.begin() + frames), first}) {
      Found f = ScanPlaced(bad, {kTypeFlac});
      EXPECT_TRUE(f.hit == nullptr || f.hit->size == 0);
    }
  }
  // A STREAMINFO no encoder writes is not taken.
  auto badInfo = sigtest::Sample("audio/flac-4096.flac");
  badInfo[7] = 33;  // its length
  EXPECT_EQ(ScanPlaced(badInfo, {kTypeFlac}).hit, nullptr);
}

namespace {

uint8_t FlacCrc8(const std::vector<uint8_t>& b, size_t from) {
  uint8_t crc = 0;
  for (size_t i = from; i < b.size(); ++i) {
    crc ^= b[i];
    for (int k = 0; k < 8; ++k) crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

uint16_t FlacCrc16(const std::vector<uint8_t>& b, size_t from) {
  uint16_t crc = 0;
  for (size_t i = from; i < b.size(); ++i) {
    crc = static_cast<uint16_t>(crc ^ (b[i] << 8));
    for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

// Made by hand (neither flac nor ffmpeg writes one): a mono 16-bit stream of
// variable blocking, each frame numbered by its first sample and holding one
// constant subframe. `skip` adds to the first sample of the fourth frame.
std::vector<uint8_t> HandMadeVariableFlac(bool withTotal, uint32_t skip = 0) {
  const uint32_t blocks[] = {100, 250, 180, 256, 120};
  std::vector<uint8_t> b = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
  b.resize(8 + 34, 0);
  bytes::PutBe32(b.data() + 8, 100u << 16 | 256u);  // smallest and largest block
  const uint64_t packed = uint64_t{44100} << 44 | uint64_t{15} << 36 | (withTotal ? 906 : 0);
  bytes::PutBe32(b.data() + 18, static_cast<uint32_t>(packed >> 32));
  bytes::PutBe32(b.data() + 22, static_cast<uint32_t>(packed));
  uint32_t first = 0;
  int index = 0;
  for (uint32_t block : blocks) {
    const size_t at = b.size();
    const uint32_t number = first + (index++ == 3 ? skip : 0);
    // Sync with variable blocking, block size in a byte after the number,
    // 44.1 kHz, mono, 16 bits.
    Append(b, {0xFF, 0xF9, 0x69, 0x08});
    if (number < 0x80) {
      b.push_back(static_cast<uint8_t>(number));
    } else {
      b.push_back(static_cast<uint8_t>(0xC0 | number >> 6));
      b.push_back(static_cast<uint8_t>(0x80 | (number & 0x3F)));
    }
    b.push_back(static_cast<uint8_t>(block - 1));
    b.push_back(FlacCrc8(b, at));
    Append(b, {0x00, 0x12, 0x34});  // a constant subframe
    const uint16_t crc = FlacCrc16(b, at);
    Append(b, {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
    first += block;
  }
  return b;
}

}  // namespace

TEST(AudioAnalysers, FlacOfVariableBlocking) {
  const auto file = HandMadeVariableFlac(true);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;
  };
  // A frame's end is confirmed by the next frame's header: with the fourth
  // misnumbered, the third is not known to end where its CRC checks, and
  // the file keeps the two before it (numbers 0 and 100, in a byte each).
  const size_t twoFrames = 42 + 2 * 12;
  const Case cases[] = {
      {"count of samples known", file, file.size()},
      {"count of samples not known", HandMadeVariableFlac(false), file.size()},
      {"fourth frame not numbered by its first sample", HandMadeVariableFlac(true, 1), twoFrames},
  };
  for (const Case& c : cases) {
    Found f = ScanPlaced(c.file, {kTypeFlac});
    ASSERT_NE(f.hit, nullptr) << c.name;
    EXPECT_EQ(f.hit->size, c.size) << c.name;
  }
}

TEST(AudioAnalysers, FlacSizeLimit) {
  const auto file = sigtest::Sample("audio/flac-1152-bare.flac");
  for (bool known : {true, false}) {
    SCOPED_TRACE(known ? "length known" : "length not known");
    const auto f0 = known ? file : WithoutStreamLength(file);
    {
      sigtest::MaxFileSize limit(file.size() - 100);
      Found f = ScanPlaced(f0, {kTypeFlac});
      ASSERT_NE(f.hit, nullptr);
      EXPECT_EQ(f.hit->size, 0u);
    }
    sigtest::MaxFileSize limit(file.size());
    Found f = ScanPlaced(f0, {kTypeFlac});
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, file.size());
  }
}

TEST(AudioAnalysers, MidiTracks) {
  const auto file = sigtest::Sample("audio/three-tracks.mid");
  const size_t track1 = 14 + 8 + bytes::Be32(file, 18);
  const size_t track2 = track1 + 8 + bytes::Be32(file, track1 + 4);
  auto noEnd = file;  // the last track without its end-of-track event
  noEnd[file.size() - 2] = 0x7F;
  auto fewer = file;  // the header counts two tracks
  fewer[11] = 2;
  auto foreign = file;  // a chunk of another kind before the last track
  std::memcpy(foreign.data() + track2, "XFIH", 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;
  };
  const Case cases[] = {
      {"last track without its end", noEnd, track2},
      {"two tracks counted", fewer, track2},
      {"another chunk", foreign, track2},
  };
  for (const Case& c : cases) {
    Found f = ScanPlaced(c.file, {kTypeMid});
    ASSERT_NE(f.hit, nullptr) << c.name;
    EXPECT_EQ(f.hit->size, c.size) << c.name;
  }
  // Headers no MIDI file has: format 3, no track.
  auto format3 = file;
  format3[9] = 3;
  auto noTracks = file;
  noTracks[11] = 0;
  for (const auto& bad : {format3, noTracks}) EXPECT_EQ(ScanPlaced(bad, {kTypeMid}).hit, nullptr);
  // A track past the size limit: dropped.
  sigtest::MaxFileSize limit(file.size() - 1);
  Found f = ScanPlaced(file, {kTypeMid});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

namespace {

// AMR frames made by hand: each given type's length, header byte with the
// quality bit set, data bytes that hold no header.
std::vector<uint8_t> AmrFrames(const std::vector<uint8_t>& types) {
  static constexpr size_t kLength[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};
  std::vector<uint8_t> b = {'#', '!', 'A', 'M', 'R', '\n'};
  for (uint8_t t : types) {
    b.push_back(static_cast<uint8_t>(t << 3 | 0x04));
    b.resize(b.size() + kLength[t] - 1, 0xA6);
  }
  return b;
}

}  // namespace

TEST(AudioAnalysers, AmrFrameTypes) {
  // Every speech mode, comfort noise (6 bytes) and "no data" (1 byte).
  std::vector<uint8_t> types;
  for (int round = 0; round < 6; ++round)
    for (uint8_t t : {0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 15}) types.push_back(t);
  const auto file = AmrFrames(types);
  ASSERT_GT(file.size(), 512u);
  auto reserved = file;  // a reserved frame type ends the file
  Append(reserved, AmrFrames({12, 7, 7}));
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;
  };
  const Case cases[] = {
      {"all frame types", file, file.size()},
      {"reserved type after them", reserved, file.size()},
      {"shorter than 512 bytes", AmrFrames({7, 7, 7, 7, 7}), 0},
  };
  for (const Case& c : cases) {
    Found f = ScanPlaced(c.file, {kTypeAmr});
    ASSERT_NE(f.hit, nullptr) << c.name;
    EXPECT_EQ(f.hit->size, c.size) << c.name;
  }
  sigtest::MaxFileSize limit(file.size() - 1);
  Found f = ScanPlaced(file, {kTypeAmr});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

namespace {

std::vector<uint8_t> MlvBlock(const char* type, uint32_t size, uint8_t fill = 0x33) {
  std::vector<uint8_t> b(size, fill);
  std::memcpy(b.data(), type, 4);
  bytes::PutLe32(b.data() + 4, size);
  bytes::PutLe64(b.data() + 8, 1000);  // time stamp
  return b;
}

// Made by hand (no tool outside the camera writes Magic Lantern video): the
// file header block (52 bytes: version, GUID, file 0 of `count`), the raw
// format block, frames, an audio block, padding.
std::vector<uint8_t> HandMadeMlv(uint16_t number = 0, uint16_t count = 1) {
  auto b = MlvBlock("MLVI", 52, 0);
  std::memcpy(b.data() + 8, "v2.0", 4);
  bytes::PutLe64(b.data() + 16, 0x1234567890ABCDEFull);
  bytes::PutLe16(b.data() + 24, number);
  bytes::PutLe16(b.data() + 26, count);
  Append(b, MlvBlock("RAWI", 180));
  for (int i = 0; i < 3; ++i) {
    Append(b, MlvBlock("VIDF", 1500, static_cast<uint8_t>(0x40 + i)));
    Append(b, MlvBlock("AUDF", 400));
  }
  Append(b, MlvBlock("NULL", 64, 0));
  Append(b, MlvBlock("VIDF", 1500));
  return b;
}

}  // namespace

TEST(AudioAnalysers, MagicLanternVideo) {
  const auto file = HandMadeMlv();
  auto badType = file;  // a block type of other characters ends the file
  Append(badType, MlvBlock("VI-F", 200));
  auto small = file;  // so does a block smaller than a block header
  Append(small, MlvBlock("VIDF", 16));
  bytes::PutLe32(small.data() + file.size() + 4, 15);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;
  };
  const Case cases[] = {
      {"made by hand", file, file.size()},
      {"alone of its recording", HandMadeMlv(0, 0), file.size()},
      {"second file of three", HandMadeMlv(1, 3), file.size()},
      {"a block type that is no name", badType, file.size()},
      {"a block below 16 bytes", small, file.size()},
  };
  for (const Case& c : cases) {
    for (const auto& types : {std::vector<int>{80}, AllTypes()}) {
      Found f = ScanPlaced(c.file, types);
      ASSERT_NE(f.hit, nullptr) << c.name;
      EXPECT_EQ(f.hit->typeCode, kTypeMlv);
      EXPECT_EQ(f.hit->size, c.size) << c.name;
      EXPECT_EQ(testsupport::Sha256Hex(sigtest::HitBytes(*f.dev, *f.hit)),
                testsupport::Sha256Hex(std::vector<uint8_t>(c.file.begin(), c.file.begin() + c.size)));
    }
  }
  // File headers no camera writes: a number not below the count, a header
  // block shorter than its fields.
  auto shortHeader = file;
  bytes::PutLe32(shortHeader.data() + 4, 48);
  for (const auto& bad : {HandMadeMlv(3, 3), HandMadeMlv(1, 0), shortHeader})
    EXPECT_EQ(ScanPlaced(bad, {kTypeMlv}).hit, nullptr);
  sigtest::MaxFileSize limit(file.size() - 1);
  Found f = ScanPlaced(file, {kTypeMlv});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

TEST(AudioAnalysers, FragmentedFilesKeepTheLengthTheirStructureGives) {
  struct Case {
    std::string name;
    std::vector<uint8_t> file;
    int code;
    size_t split;
  };
  const Case cases[] = {
      {"lame-cbr128.mp3", sigtest::Sample("audio/lame-cbr128.mp3"), kTypeMp3, 4096},
      {"ffmpeg-v24-id3v1.mp3", sigtest::Sample("audio/ffmpeg-v24-id3v1.mp3"), kTypeMp3, 2048},
      {"flac-4096.flac", sigtest::Sample("audio/flac-4096.flac"), kTypeFlac, 16384},
      {"ffmpeg.flac", sigtest::Sample("audio/ffmpeg.flac"), kTypeFlac, 12288},
      {"three-tracks.mid", sigtest::Sample("audio/three-tracks.mid"), kTypeMid, 512},
      {"amr.amr", sigtest::Sample("audio/amr.amr"), kTypeAmr, 4096},
      {"hand-made MLV", HandMadeMlv(), 80, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Found f = ScanFragmented(c.file, c.split, 6, {c.code});
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->typeCode, c.code);
    // Never claimed whole: shorter than the file, or (MLV, whose block
    // lengths reach over the gap) other data where the second piece was.
    const auto saved = sigtest::HitBytes(*f.dev, *f.hit);
    ASSERT_EQ(saved.size(), f.hit->size);
    EXPECT_GT(saved.size(), 0u);
    EXPECT_FALSE(saved.size() == c.file.size() && std::equal(saved.begin(), saved.end(), c.file.begin()));
    const size_t same = std::min(saved.size(), c.split);
    EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(same), c.file.begin()));
    if (c.code == 95 || c.code == 35) {
      // Frames and tracks are checked whole: the file ends within the first piece.
      EXPECT_LE(f.hit->size, c.split);
    } else {
      // Frames and blocks are only measured: the last may reach into other data.
      EXPECT_LT(f.hit->size, c.split + 2048);
    }
  }
}

TEST(AudioAnalysers, DamagedSamplesAreScannedCleanly) {
  struct Case {
    std::string name;
    std::vector<uint8_t> file;
    int code;
    size_t keep;
  };
  std::vector<Case> cases;
  for (const char* n : {"audio/lame-cbr128.mp3", "audio/lame-vbr-mpeg2.mp3", "audio/lame-mpeg25.mp3",
                        "audio/ffmpeg-v24-id3v1.mp3", "audio/ffmpeg-v23-vbr.mp3"})
    cases.push_back({n, sigtest::Sample(n), kTypeMp3, 3});
  for (const char* n :
       {"audio/flac-4096.flac", "audio/flac-1152-bare.flac", "audio/flac-576-picture.flac", "audio/ffmpeg.flac"}) {
    cases.push_back({n, sigtest::Sample(n), kTypeFlac, 4});
    cases.push_back({std::string(n) + " without its length", WithoutStreamLength(sigtest::Sample(n)), 95, 4});
  }
  for (const char* n : {"audio/three-tracks.mid", "audio/midi.midi"})
    cases.push_back({n, sigtest::Sample(n), kTypeMid, 8});
  cases.push_back({"amr.amr", sigtest::Sample("audio/amr.amr"), kTypeAmr, 6});
  cases.push_back({"hand-made MLV", HandMadeMlv(), 80, 4});
  sigtest::MaxFileSize limit(4u << 20);
  uint32_t seed = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    // Damage anywhere, and damage within the headers the analyser reads first.
    for (size_t header : {SIZE_MAX, size_t{600}}) {
      for (const auto& m : sigtest::Mutations(c.file, c.keep, header, 40, seed++)) {
        const auto start = std::chrono::steady_clock::now();
        Found f = ScanPlaced(m, {c.code}, 4);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        if (f.hit != nullptr) {
          EXPECT_LE(f.hit->size, f.dev->GetSectorCount() * 512 - kAt * 512);
        }
      }
    }
  }
}

TEST(AudioAnalysers, FilesOfOtherProgramsAreFoundWhole) {
  if (testsupport::TestdataDir().empty()) GTEST_SKIP() << "BRONTALIX_TESTDATA is not set";
  struct Case {
    const char* file;
    int code;
  };
  const Case cases[] = {
      {"gabriel-vasile_mimetype/mp3.mp3", kTypeMp3},  // ID3v2.3, MPEG-1 layer III
      {"gabriel-vasile_mimetype/flac.flac", kTypeFlac},
      {"gabriel-vasile_mimetype/midi.midi", kTypeMid},
      {"gabriel-vasile_mimetype/amr.amr", kTypeAmr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto file = testsupport::ReadFile(testsupport::TestdataDir() + "/" + c.file);
    ASSERT_FALSE(file.empty());
    Found f = ScanPlaced(file, AllTypes());
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->typeCode, c.code);
    EXPECT_EQ(f.hit->size, file.size());
    EXPECT_EQ(testsupport::Sha256Hex(sigtest::HitBytes(*f.dev, *f.hit)), testsupport::Sha256Hex(file));
  }
}
