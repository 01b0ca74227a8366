// Files of other programs' test suites (BRONTALIX_TESTDATA): each one placed
// at a sector between other data, with every type selected, is found there
// with its type and its length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signature/file_type_catalogue.h"
#include "signature/type_code.h"
#include "signature_test_util.h"
#include "support/sha256.h"
#include "support/test_support.h"

using namespace signature;

namespace {

struct Case {
  const char* file;
  int type;
  int64_t size;  // -1: the whole file
};

// Lengths other than the file's own: the CR2 sample carries bytes after its
// last TIFF structure, the IIQ sample a padding byte, and the cabinet states
// a length shorter than the file it sits in.
const Case kCases[] = {
    {"exiftool_exiftool/CanonRaw.cr2", kTypeCr2, 8706},
    {"exiftool_exiftool/CanonRaw.cr3", kTypeCr3, -1},
    {"exiftool_exiftool/DNG.dng", kTypeTif, -1},  // no maker in its first sector: the TIFF analyser's
    {"exiftool_exiftool/ExifTool.tif", kTypeTif, -1},
    {"exiftool_exiftool/Nikon.nef", kTypeArw, -1},  // neither Sony nor Canon: the claiming analyser's own code
    {"exiftool_exiftool/PhaseOne.iiq", kTypeTif, 3363},
    {"gabriel-vasile_mimetype/7z.7z", kType7z, -1},
    {"gabriel-vasile_mimetype/au.au", kTypeAu, -1},
    {"gabriel-vasile_mimetype/avi.avi", kTypeAvi, -1},
    {"gabriel-vasile_mimetype/bmp.bmp", kTypeBmp, -1},
    {"gabriel-vasile_mimetype/3gp.3gp", kType3gp, -1},
    {"gabriel-vasile_mimetype/bz2.bz2", kTypeBz2, -1},
    {"gabriel-vasile_mimetype/heic.single.heic", kTypeHeic, -1},
    {"gabriel-vasile_mimetype/m4a.m4a", kTypeMp4, -1},
    {"gabriel-vasile_mimetype/mov.mov", kTypeMov, -1},
    {"gabriel-vasile_mimetype/mp4.mp4", kTypeMp4, -1},
    {"gabriel-vasile_mimetype/ogg.oga", kTypeOgg, -1},
    {"gabriel-vasile_mimetype/cab.cab", kTypeCab, 567614},
    {"gabriel-vasile_mimetype/djvu.djvu", kTypeDjv, -1},
    {"gabriel-vasile_mimetype/epub.epub", kTypeZip, -1},
    {"gabriel-vasile_mimetype/gif.gif", kTypeGif, -1},
    {"gabriel-vasile_mimetype/gz.gz", kTypeGz, -1},
    {"gabriel-vasile_mimetype/ico.ico", kTypeIco, -1},  // with a 256-pixel image
    {"gabriel-vasile_mimetype/jpg.jpg", kTypeJpg, -1},
    {"gabriel-vasile_mimetype/odt.odt", kTypeZip, -1},
    {"gabriel-vasile_mimetype/png.png", kTypePng, -1},
    {"gabriel-vasile_mimetype/psd.psd", kTypePsd, -1},
    {"gabriel-vasile_mimetype/rar.rar", kTypeRar, -1},  // RAR 5
    {"gabriel-vasile_mimetype/sqlite.sqlite", kTypeSqlite, -1},
    {"gabriel-vasile_mimetype/tiff.tiff", kTypeTif, -1},
    {"gabriel-vasile_mimetype/wav.wav", kTypeWav, -1},
    {"gabriel-vasile_mimetype/webm.webm", kTypeWebm, -1},
    {"gabriel-vasile_mimetype/xlsx.1.xlsx", kTypeZip, -1},
    {"gabriel-vasile_mimetype/xz.xz", kTypeXz, -1},
    {"gabriel-vasile_mimetype/zip.zip", kTypeZip, -1},
    {"h2non_filetype/sample.jpg", kTypeJpg, -1},
    {"h2non_filetype/sample.mkv", kTypeMkv, -1},
    {"h2non_filetype/sample.png", kTypePng, -1},
    {"h2non_filetype/sample.docx", kTypeZip, -1},
    {"h2non_filetype/sample.zip", kTypeZip, -1},
    {"libarchive_libarchive/test_read_format_7zip_bcj2_lzma2_1.7z", kType7z, -1},
    {"libarchive_libarchive/test_read_format_rar.rar", kTypeRar, -1},  // RAR 4
    {"libarchive_libarchive/test_read_format_rar_compress_normal.rar", kTypeRar, -1},
    {"libarchive_libarchive/test_read_format_rar_multi_lzss_blocks.rar", kTypeRar, -1},
    {"mdbooth_libldm/ldm-data.tar.xz", kTypeXz, -1},
    {"rjohnsondev_java-libpst/dist-list.pst", kTypePst, -1},
};

}  // namespace

TEST(SignatureTestdata, FilesOfOtherProgramsAreFoundWholeAtTheirSector) {
  if (testsupport::TestdataDir().empty()) GTEST_SKIP() << "BRONTALIX_TESTDATA is not set";
  sigtest::SelectedTypes all(signature::FileTypeCatalogue::Get().AllTypes());
  constexpr uint64_t kAt = 11;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const auto file = testsupport::ReadFile(testsupport::TestdataDir() + "/" + c.file);
    ASSERT_FALSE(file.empty());
    CMemoryDev dev(sigtest::MakeImage(kAt + (file.size() + 511) / 512 + 16, {{kAt, file}}));
    const auto hits = sigtest::ScanForHits(dev);
    const signature::CRawFileInfo* hit = hits->Find(kAt);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->typeCode, c.type);
    const uint64_t size = c.size < 0 ? file.size() : static_cast<uint64_t>(c.size);
    EXPECT_EQ(hit->size, size);
    const std::vector<uint8_t> head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(size, file.size())));
    EXPECT_EQ(testsupport::Sha256Hex(sigtest::HitBytes(dev, *hit)), testsupport::Sha256Hex(head));
  }
}
