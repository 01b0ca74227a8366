// RIFF containers: real WAVE and AVI files found whole, and the form and
// first chunk that decide the type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "signature/analysers/analysers.h"
#include "signature/type_code.h"
#include "signature_test_util.h"
#include "storage/memory_dev.h"
#include "support/sha256.h"

using namespace signature;

namespace {

TEST(RiffAnalyser, RealFilesFoundWhole) {
  struct Case {
    const char* file;  // made by sox and ffmpeg (tests/fixtures/make-signature-samples.sh)
    int type;
  };
  for (const Case& c : {Case{"sound.wav", kTypeWav}, Case{"movie.avi", kTypeAvi}}) {
    SCOPED_TRACE(c.file);
    const auto sample = sigtest::Sample(c.file);
    ASSERT_FALSE(sample.empty());
    const uint64_t at = 5;
    // The sample sits at sector 5, with 8 filler sectors after its last sector.
    CMemoryDev dev(sigtest::MakeImage(at + (sample.size() + 511) / 512 + 8, {{at, sample}}));
    // The selection lasts for this loop pass only and is restored when the pass ends.
    sigtest::SelectedTypes types({c.type});
    const auto hits = sigtest::ScanForHits(dev);
    EXPECT_EQ(hits->Count(), 1u);
    const CRawFileInfo* hit = hits->Find(at);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->typeCode, c.type);
    EXPECT_EQ(hit->size, sample.size());
    // Comparing hashes shows the bytes at the hit's sectors are the sample's own, not just its
    // length.
    EXPECT_EQ(testsupport::Sha256Hex(sigtest::HitBytes(dev, *hit)), testsupport::Sha256Hex(sample));
  }
}

TEST(RiffAnalyser, FormAndFirstChunkDecideTheType) {
  struct Case {
    const char* form;
    const char* chunk;
    int type;
  };
  // The form is compared without regard to case ("wave", "FMT "); ACON takes either first chunk; a
  // form whose first chunk doesn't fit, as WAVE with "data", falls back to kTypeRiff.
  const Case cases[] = {
      {"WAVE", "fmt ", kTypeWav},      {"wave", "FMT ", kTypeWav},  {"AVI ", "LIST", kTypeAvi},
      {"ACON", "anih", kTypeAni},      {"ACON", "LIST", kTypeAni},  {"CARC", "vrsn", kTypeCorelCarc},
      {"CSL2", "vrsn", kTypeCorelCsl}, {"cdr8", "vrsn", kTypeCdr},  {"CDRC", "VRSN", kTypeCdr},
      {"CDR6", "vrsn", kTypeRiff},     {"WAVE", "data", kTypeRiff}, {"RMID", "data", kTypeRiff},
  };
  auto analyser = MakeRiffAnalyser(kTypeRiff);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + "/" + c.chunk);
    uint8_t sector[512] = {};
    std::memcpy(sector, "RIFF\xF8\xFF\xFF\xFF", 8);  // the largest length: 64-bit, no wrap
    std::memcpy(sector + 8, c.form, 4);
    std::memcpy(sector + 12, c.chunk, 4);
    CRawFileInfo info;
    EXPECT_EQ(analyser->CheckHeader(std::span<const uint8_t>(sector, 512), info), 1);
    EXPECT_EQ(info.typeCode, c.type);
    // 0xFFFFFFF8 + 8 is 4294967296; summed in 32 bits it would wrap to 0.
    EXPECT_EQ(info.size, 0xFFFFFFF8ull + 8);
  }
}

}  // namespace
