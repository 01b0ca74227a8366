// Every file type an analyser recognises is found in a real file among the
// fixtures, written by the program that makes such files, unless the test
// names it as known only from samples the tests make by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "signature/analyser_registry.h"
#include "signature/file_type_catalogue.h"
#include "signature/type_code.h"
#include "signature_test_util.h"
#include "support/test_support.h"

using namespace signature;

namespace {

// Types no fixture shows, each tested on samples the tests build byte by
// byte (the compound-file directories, the RIFF forms, the headers of
// formats no free program writes). A type that gains a real sample leaves
// this list; the test says so.
const std::set<int> kHandMade = {
    // Compound files of other programs, and one whose directory is unread.
    kTypeAdp, kTypeMax, kTypeMpp, kTypePub, kTypeVsd, kTypeCompound, kTypeNativeContent, kTypePerfectOffice,
    kTypePerfectOfficeInfo, kTypePerfectOfficeBare,
    // RIFF forms other than WAVE, AVI and WebP.
    kTypeAni, kTypeCdr, kTypeCorelCarc, kTypeCmx, kTypeCorelCsl, kTypeRiff,
    // Headers of programs whose files the fixtures do not hold.
    kTypeCrw, kTypeDbx, kTypeDwg, kTypeFh11, kTypeOne, kTypePst, kTypeEbml, kTypeMlv, kTypeFlp,
    // The help compiler the fixture comes from writes a header the analyser
    // does not take as it stands; the Ogg video fixture's first page is
    // Theora's, which makes it OGM.
    kTypeChm, kTypeOgv,
    // Real samples only in the external test data (BRONTALIX_TESTDATA).
    kTypeRar, kTypeCr2, kTypeCr3,
};

std::string NameOf(int code) {
  const std::string extension = FileTypeCatalogue::Get().Extension(code);
  return "type " + std::to_string(code) + (extension.empty() ? "" : " (" + extension + ")");
}

}  // namespace

TEST(TypeSamples, EveryAnalysedTypeHasARealSampleOrIsNamedHandMade) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(testsupport::FixturesDir()) / "signature";
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().filename() == "SOURCES.txt") continue;
    names.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());

  // Every sample at a sector of its own, with other data between them.
  std::vector<sigtest::Placed> placed;
  uint64_t sector = sigtest::kSampleSector;
  for (const std::string& name : names) {
    placed.push_back({sector, sigtest::Sample(name)});
    sector += (placed.back().bytes.size() + 511) / 512 + 8;
  }
  const std::vector<uint8_t> image = sigtest::MakeImage(sector + 8, placed);

  // Each type's analysers alone, so that no analyser a selection made first
  // hides another (the selection of every type leaves the older Word
  // format's analyser out, as the compound-file one covers its type).
  std::vector<int> analysed;
  for (int code = 1; code < kTypeCodeSlots; ++code)
    if (!AnalyserMakersFor(code).empty()) analysed.push_back(code);
  std::set<int> found;
  for (int code : analysed) {
    sigtest::Found f = sigtest::ScanImage(image, {code});
    for (const sigtest::Placed& p : placed)
      if (const CRawFileInfo* hit = f.results->Find(p.sector); hit != nullptr && hit->size != 0)
        found.insert(hit->typeCode);
  }

  for (int code : analysed) {
    SCOPED_TRACE(NameOf(code));
    if (kHandMade.count(code) != 0) {
      EXPECT_EQ(found.count(code), 0u) << "a fixture now shows this type: take it off the hand-made list";
    } else {
      EXPECT_EQ(found.count(code), 1u) << "no fixture shows this type: add a real sample, or name it as hand-made";
    }
  }
}

TEST(TypeSamples, EverySelectableTypeHasAnAnalyser) {
  for (int code : FileTypeCatalogue::Get().AllTypes())
    EXPECT_FALSE(AnalyserMakersFor(code).empty()) << NameOf(code) << " has no row in the analyser table";
}
