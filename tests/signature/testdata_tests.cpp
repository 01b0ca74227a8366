// Files of other programs' test suites (BRONTALIX_TESTDATA): each one placed
// at a sector between other data, with every type selected, is found there
// with its type and its length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signature/file_type_catalogue.h"
#include "signature_test_util.h"
#include "support/sha256.h"
#include "support/test_support.h"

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
    {"exiftool_exiftool/CanonRaw.cr2", 69, 8706},
    {"exiftool_exiftool/CanonRaw.cr3", 94, -1},
    {"exiftool_exiftool/DNG.dng", 59, -1},  // no maker in its first sector: the TIFF analyser's
    {"exiftool_exiftool/ExifTool.tif", 59, -1},
    {"exiftool_exiftool/Nikon.nef", 71, -1},  // neither Sony nor Canon: the claiming analyser's own code
    {"exiftool_exiftool/PhaseOne.iiq", 59, 3363},
    {"gabriel-vasile_mimetype/7z.7z", 68, -1},
    {"gabriel-vasile_mimetype/au.au", 6, -1},
    {"gabriel-vasile_mimetype/avi.avi", 7, -1},
    {"gabriel-vasile_mimetype/bmp.bmp", 8, -1},
    {"gabriel-vasile_mimetype/3gp.3gp", 1, -1},
    {"gabriel-vasile_mimetype/bz2.bz2", 90, -1},
    {"gabriel-vasile_mimetype/heic.single.heic", 92, -1},
    {"gabriel-vasile_mimetype/m4a.m4a", 41, -1},
    {"gabriel-vasile_mimetype/mov.mov", 39, -1},
    {"gabriel-vasile_mimetype/mp4.mp4", 41, -1},
    {"gabriel-vasile_mimetype/ogg.oga", 74, -1},
    {"gabriel-vasile_mimetype/cab.cab", 9, 567614},
    {"gabriel-vasile_mimetype/djvu.djvu", 82, -1},
    {"gabriel-vasile_mimetype/epub.epub", 67, -1},
    {"gabriel-vasile_mimetype/gif.gif", 27, -1},
    {"gabriel-vasile_mimetype/gz.gz", 28, -1},
    {"gabriel-vasile_mimetype/ico.ico", 31, -1},  // with a 256-pixel image
    {"gabriel-vasile_mimetype/jpg.jpg", 32, -1},
    {"gabriel-vasile_mimetype/odt.odt", 67, -1},
    {"gabriel-vasile_mimetype/png.png", 46, -1},
    {"gabriel-vasile_mimetype/psd.psd", 49, -1},
    {"gabriel-vasile_mimetype/rar.rar", 53, -1},  // RAR 5
    {"gabriel-vasile_mimetype/sqlite.sqlite", 91, -1},
    {"gabriel-vasile_mimetype/tiff.tiff", 59, -1},
    {"gabriel-vasile_mimetype/wav.wav", 62, -1},
    {"gabriel-vasile_mimetype/webm.webm", 78, -1},
    {"gabriel-vasile_mimetype/xlsx.1.xlsx", 67, -1},
    {"gabriel-vasile_mimetype/xz.xz", 89, -1},
    {"gabriel-vasile_mimetype/zip.zip", 67, -1},
    {"h2non_filetype/sample.jpg", 32, -1},
    {"h2non_filetype/sample.mkv", 77, -1},
    {"h2non_filetype/sample.png", 46, -1},
    {"h2non_filetype/sample.docx", 67, -1},
    {"h2non_filetype/sample.zip", 67, -1},
    {"libarchive_libarchive/test_read_format_7zip_bcj2_lzma2_1.7z", 68, -1},
    {"libarchive_libarchive/test_read_format_rar.rar", 53, -1},  // RAR 4
    {"libarchive_libarchive/test_read_format_rar_compress_normal.rar", 53, -1},
    {"libarchive_libarchive/test_read_format_rar_multi_lzss_blocks.rar", 53, -1},
    {"mdbooth_libldm/ldm-data.tar.xz", 89, -1},
    {"rjohnsondev_java-libpst/dist-list.pst", 51, -1},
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
