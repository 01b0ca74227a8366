// The text-document and drawing analysers (PDF and the Illustrator files
// among them, RTF, HTML in 8 bits and in UTF-16, DXF, DWG, FreeHand): real
// samples made by real tools found whole at their sector, each split by
// another file's sectors, the rules that end each walk, and damaged samples
// scanned without harm.
#include <gtest/gtest.h>

#include <algorithm>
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

using namespace signature;
using sigtest::Found;
using sigtest::Placed;
using sigtest::ScanFragmented;
using sigtest::ScanImage;
using sigtest::ScanPlaced;

namespace {

constexpr uint64_t kAt = sigtest::kSampleSector;
constexpr uint64_t kWhole = UINT64_MAX;  // in a table of cases: the whole file
const std::vector<int> kDocumentTypes = {kTypeAi, kTypeDwg, kTypeDxf, kTypeFh11, kTypeHtm, kTypePdf, kTypeRtf};

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The last occurrence of `text` in `file`.
size_t LastOf(const std::vector<uint8_t>& file, const std::string& text) {
  auto it = std::find_end(file.begin(), file.end(), text.begin(), text.end());
  return static_cast<size_t>(it - file.begin());
}

// Made by hand from the published layout (no Debian package ships or
// writes a DWG): a release-15 drawing whose file header lists three
// sections, and its preview image after them or, in the older order, before.
std::vector<uint8_t> HandMadeDwgR15(bool imageLast = true) {
  std::vector<uint8_t> d(imageLast ? 1636 : 1400);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(0x40 + i % 23);
  std::memcpy(d.data(), "AC1015\0\0\0\0\0\x0F\x01", 13);
  const uint32_t image = imageLast ? 1400 : 70;
  bytes::PutLe32(d.data() + 13, image);
  d[17] = 0;
  d[18] = 0;
  bytes::PutLe16(d.data() + 19, 0x1E);  // code page
  bytes::PutLe32(d.data() + 21, 3);
  const uint32_t sections[3][2] = {{100, 400}, {600, 800}, {500, 100}};  // seeker, size; not in order
  for (int i = 0; i < 3; ++i) {
    d[25 + 9 * i] = static_cast<uint8_t>(i);
    bytes::PutLe32(d.data() + 26 + 9 * i, sections[i][0]);
    bytes::PutLe32(d.data() + 30 + 9 * i, sections[i][1]);
  }
  const uint8_t sentinel[16] = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};
  const uint32_t imageBytes = imageLast ? 200 : 10;
  std::memcpy(d.data() + image, sentinel, 16);
  bytes::PutLe32(d.data() + image + 16, imageBytes);
  for (int i = 0; i < 16; ++i) d[image + 20 + imageBytes + i] = static_cast<uint8_t>(~sentinel[i]);
  return d;
}

const uint8_t kDwg2004Sentinel[16] = {0x68, 0x40, 0xF8, 0xF7, 0x92, 0x2A, 0xB5, 0xEF,
                                      0x18, 0xDD, 0x0B, 0xF1, 0xF1, 0xBB, 0xE9, 0xEB};

// By hand as well: a release-2004 drawing, its encrypted header at 128 and
// the header's copy in its last 108 bytes.
std::vector<uint8_t> HandMadeDwg2004() {
  std::vector<uint8_t> d(3108);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(0x30 + i % 29);
  std::memcpy(d.data(), "AC1018\0\0\0\0\0\x00\x03", 13);
  std::memcpy(d.data() + 128, kDwg2004Sentinel, 16);
  std::memcpy(d.data() + 3000, kDwg2004Sentinel, 16);
  return d;
}

// By hand (no Debian tool writes FreeHand): its fixed header, the version
// "11" at 34, a body and the closing record.
std::vector<uint8_t> HandMadeFreeHand() {
  std::vector<uint8_t> d(2400);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 13 % 251);
  const uint8_t header[16] = {0x1C, 0x01, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1C,
                              0x01, 0x14, 0x00, 0x02, 0x00, 0x14, 0x1C, 0x01};
  std::memcpy(d.data(), header, 16);
  d[34] = '1';
  d[35] = '1';
  const uint8_t end[11] = {'D', 'e', 'c', 'o', 'd', 'e', 0, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(d.data() + d.size() - 11, end, 11);
  return d;
}

struct SampleCase {
  std::string name;
  std::vector<uint8_t> file;
  int type;          // the type expected
  size_t signature;  // bytes the mutations keep, so that the analyser is asked
};

std::vector<SampleCase> Samples() {
  return {
      {"document.pdf", sigtest::Sample("documents/document.pdf"), kTypePdf, 8},
      {"linearized.pdf", sigtest::Sample("documents/linearized.pdf"), kTypePdf, 8},
      {"two-revisions.pdf", sigtest::Sample("documents/two-revisions.pdf"), kTypePdf, 8},
      {"qt.pdf", sigtest::Sample("documents/qt.pdf"), kTypePdf, 8},
      {"illustrator.pdf", sigtest::Sample("documents/illustrator.pdf"), kTypeAi, 8},
      {"mimetype.rtf", sigtest::Sample("documents/mimetype.rtf"), kTypeRtf, 6},
      {"pandoc.rtf", sigtest::Sample("documents/pandoc.rtf"), kTypeRtf, 6},
      {"page.html", sigtest::Sample("documents/page.html"), kTypeHtm, 15},
      {"page-utf16.html", sigtest::Sample("documents/page-utf16.html"), kTypeHtm, 4},
      {"drawing.dxf", sigtest::Sample("documents/drawing.dxf"), kTypeDxf, 23},
      {"drawing-crlf.dxf", sigtest::Sample("documents/drawing-crlf.dxf"), kTypeDxf, 27},
      {"hand-made DWG R15", HandMadeDwgR15(), 21, 8},
      {"hand-made DWG R15, image first", HandMadeDwgR15(false), 21, 8},
      {"hand-made DWG 2004", HandMadeDwg2004(), 21, 8},
      {"hand-made FreeHand", HandMadeFreeHand(), 26, 36},
  };
}

std::string Hash(const std::vector<uint8_t>& b) { return testsupport::Sha256Hex(b); }

}  // namespace

TEST(DocumentAnalysers, SamplesAreFoundWholeAtTheirSector) {
  for (const SampleCase& c : Samples()) {
    // Its own type, the other code of its analyser (PDF and Illustrator
    // share one), and every type at once.
    std::vector<std::vector<int>> selections = {{c.type}, FileTypeCatalogue::Get().AllTypes()};
    if (c.type == 45) selections.push_back({4});
    if (c.type == 4) selections.push_back({45});
    for (const auto& types : selections) {
      SCOPED_TRACE(c.name + " selecting " + std::to_string(types.size()) + " types, first " +
                   std::to_string(types.front()));
      ASSERT_FALSE(c.file.empty());
      Found f = ScanPlaced(c.file, types);
      ASSERT_NE(f.hit, nullptr);
      EXPECT_EQ(f.hit->typeCode, c.type);
      EXPECT_EQ(f.hit->size, c.file.size());
      EXPECT_EQ(Hash(sigtest::HitBytes(*f.dev, *f.hit)), Hash(c.file));
    }
  }
}

TEST(DocumentAnalysers, SamplesSplitByAnotherFileAreNotPassedOffAsWhole) {
  // The other file between the pieces: a PNG, whose first bytes hold a NUL
  // as binary data does.
  const auto other = sigtest::Sample("gradient.png");
  ASSERT_FALSE(other.empty());
  const uint64_t gapBytes = (other.size() + 511) / 512 * 512;
  for (const SampleCase& c : Samples()) {
    SCOPED_TRACE(c.name);
    const size_t split = 1024;
    if (c.file.size() <= split) continue;  // one sector: nothing to split
    const std::vector<uint8_t> head(c.file.begin(), c.file.begin() + split);
    const std::vector<uint8_t> tail(c.file.begin() + split, c.file.end());
    const uint64_t second = kAt + split / 512 + gapBytes / 512;
    Found f = ScanImage(sigtest::MakeImage(second + (tail.size() + 511) / 512 + 24,
                                           {Placed{kAt, head}, Placed{kAt + split / 512, other}, Placed{second, tail}}),
                        kDocumentTypes);
    ASSERT_NE(f.hit, nullptr);
    const bool text = c.type == 55 || c.type == 30 || c.type == 22;
    const bool imageLast = c.name == "hand-made DWG R15";
    if (text || imageLast) {
      // A text with a NUL in it was cut; the drawing's preview image is not
      // where its header says: dropped.
      EXPECT_EQ(f.hit->size, 0u);
      continue;
    }
    // The end mark is found in the second piece, or the header gives the
    // length: the saved bytes hold the other file where the rest was.
    const bool headerSized = c.name == "hand-made DWG R15, image first";
    EXPECT_EQ(f.hit->size, headerSized ? c.file.size() : c.file.size() + gapBytes);
    const auto saved = sigtest::HitBytes(*f.dev, *f.hit);
    ASSERT_EQ(saved.size(), f.hit->size);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), saved.begin()));
    EXPECT_NE(Hash(saved), Hash(c.file));
  }
}

TEST(DocumentAnalysers, PdfEndsWithTheLineOfItsLastEndOfFileMark) {
  const auto pdf = sigtest::Sample("documents/document.pdf");
  const size_t eof = LastOf(pdf, "%%EOF");
  ASSERT_EQ(eof + 6, pdf.size());  // ghostscript ends the mark with LF
  const std::vector<uint8_t> bare(pdf.begin(), pdf.begin() + static_cast<std::ptrdiff_t>(eof + 5));
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;
  };
  const Case cases[] = {
      {"CR LF", Concat(bare, Bytes("\r\n")), bare.size() + 2},
      {"lone CR", Concat(bare, Bytes("\r")), bare.size() + 1},
      {"nothing after the mark", bare, bare.size()},
      // Text that begins no section (the next file, slack): not the PDF's.
      {"text after the mark", Concat(pdf, Bytes("Dear Anna, the report follows.\n")), pdf.size()},
      // An update begun and never ended: the revision that ended.
      {"an update without its mark", Concat(pdf, Bytes("15 0 obj\n<< /Title (x) >>\nendobj\nxref\n")), pdf.size()},
      // Cut before any mark: no end is known.
      {"no mark", std::vector<uint8_t>(pdf.begin(), pdf.begin() + static_cast<std::ptrdiff_t>(eof)), 0},
      // Cut, and another PDF begins at once: the first is not taken whole.
      {"another PDF's header before the mark",
       Concat(std::vector<uint8_t>(pdf.begin(), pdf.begin() + 1500), Concat(Bytes("\n"), pdf)), 0},
  };
  for (const Case& c : cases) {
    Found f = ScanPlaced(c.file, kDocumentTypes);
    ASSERT_NE(f.hit, nullptr) << c.name;
    EXPECT_EQ(f.hit->size, c.size) << c.name;
    EXPECT_EQ(f.hit->typeCode, kTypePdf) << c.name;
  }
  // Only a version after "%PDF-" makes a header.
  EXPECT_EQ(ScanPlaced(Concat(Bytes("%PDF-x"), std::vector<uint8_t>(pdf.begin() + 6, pdf.end())), kDocumentTypes).hit, nullptr);
}

TEST(DocumentAnalysers, PdfRevisionsAndTheSizeLimit) {
  const auto two = sigtest::Sample("documents/two-revisions.pdf");
  const size_t firstEnd =
      std::find_end(two.begin(), two.end() - 8, std::begin("%%EOF\n"), std::end("%%EOF\n") - 1) - two.begin() + 6;
  ASSERT_LT(firstEnd, two.size());
  {
    // The update runs past the limit: larger than may be carved.
    sigtest::MaxFileSize limit(firstEnd + 100);
    Found f = ScanPlaced(two, kDocumentTypes);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, 0u);
  }
  {
    // The last mark ends exactly at the limit: whole.
    sigtest::MaxFileSize limit(two.size());
    Found f = ScanPlaced(two, kDocumentTypes);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, two.size());
  }
  // A PostScript section only in an update that never ended does not make
  // the file an Illustrator one.
  const auto ai = sigtest::Sample("documents/illustrator.pdf");
  const auto pdf = sigtest::Sample("documents/document.pdf");
  const std::vector<uint8_t> begun(ai.begin(), ai.begin() + static_cast<std::ptrdiff_t>(LastOf(ai, "xref")));
  Found f = ScanPlaced(begun, kDocumentTypes);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, pdf.size());
  EXPECT_EQ(f.hit->typeCode, kTypePdf);
}

TEST(DocumentAnalysers, PdfSearchRunsAtDiskSpeed) {
  // A header and 16 MiB of text with '%' signs and no end mark: the scan
  // reads it all and gives up, in much less time than a byte-by-byte walk
  // through the reader took.
  std::string text = "%PDF-1.4\n";
  while (text.size() < (16u << 20)) text += "50% of the sectors, 20% of the files, % %% %E %%E\n";
  sigtest::MaxFileSize limit(32u << 20);
  const auto start = std::chrono::steady_clock::now();
  Found f = ScanPlaced(Bytes(text), {kTypePdf}, 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

TEST(DocumentAnalysers, RtfBracesEscapesAndBinaryData) {
  const std::string bin = std::string("}}}\0{{", 6);
  struct Case {
    const char* name;
    std::string file;
    uint64_t size;  // 0: dropped
  };
  const Case cases[] = {
      {"escaped braces and backslash", "{\\rtf1 a\\} b\\{ c\\\\}", kWhole},
      {"nested groups", "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\b x}}", kWhole},
      // Binary data may hold braces and NULs: passed over by its count.
      {"\\bin data", "{\\rtf1 {\\pict\\bin6 " + bin + "}}", kWhole},
      {"\\bin with a negative count", "{\\rtf1 {\\bin-6 }}}", 17},
      {"line end after the brace", "{\\rtf1 x}\r\n", kWhole},
      {"LF after the brace", "{\\rtf1 x}\n", kWhole},
      // A NUL after the brace is unused space as often as the writer's own:
      // not counted.
      {"NUL after the brace", std::string("{\\rtf1 x}\0", 10), 9},
      {"NUL inside", std::string("{\\rtf1 {x\0}}", 12), 0},
      {"no closing brace", "{\\rtf1 {x}", 0},
      {"\\bin past the device's end", "{\\rtf1 \\bin99999999 }", 0},
      {"backslash last", "{\\rtf1 x\\", 0},
  };
  for (const Case& c : cases) {
    // Zeros after the file: its last sector ends as a file system leaves it.
    Found f = ScanPlaced(Bytes(c.file), {kTypeRtf}, 1);
    ASSERT_NE(f.hit, nullptr) << c.name;
    EXPECT_EQ(f.hit->size, c.size == kWhole ? c.file.size() : c.size) << c.name;
  }
  // The version must follow the signature at once.
  EXPECT_EQ(ScanPlaced(Bytes("{\\rtf x}"), {55}).hit, nullptr);
  // A document past the size limit is dropped, not cut.
  sigtest::MaxFileSize limit(50000);
  Found f = ScanPlaced(sigtest::Sample("documents/mimetype.rtf"), {kTypeRtf});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

TEST(DocumentAnalysers, HtmlTagsInEitherCase) {
  const auto page = sigtest::Sample("documents/page.html");
  std::string text(page.begin(), page.end());
  const size_t close = text.rfind("</html>");
  ASSERT_EQ(close + 8, text.size());
  auto with = [&](const std::string& tail) { return text.substr(0, close) + tail; };
  const std::string bare = "<html lang=\"en\"><head><title>t</title></head><body>x</body></html>";
  struct Case {
    const char* name;
    std::string file;
    uint64_t size;
  };
  const Case cases[] = {
      {"upper-case closing tag", with("</HTML>\n"), close + 8},
      {"mixed case, CR LF", with("</Html>\r\n"), close + 9},
      {"nothing after the tag", with("</html>"), close + 7},
      {"<html> with attributes first", bare, kWhole},
      {"upper-case document type", "<!DOCTYPE HTML>\n<HTML><BODY>x</BODY></HTML>\n", kWhole},
      {"UTF-8 byte-order mark first", "\xEF\xBB\xBF" + text, kWhole},
      {"a comment, then the tag", "<!-- saved -->\n<html>\n<body>x</body>\n</html>\n", kWhole},
      // No closing tag within 1 MiB: the end is not known.
      {"no closing tag", with(""), 0},
  };
  for (const Case& c : cases) {
    Found f = ScanPlaced(Bytes(c.file), {kTypeHtm});
    ASSERT_NE(f.hit, nullptr) << c.name;
    EXPECT_EQ(f.hit->size, c.size == kWhole ? c.file.size() : c.size) << c.name;
  }
  // "<!" that names no HTML in the first sector, and an element that only
  // begins with the letters, are not taken.
  for (const char* other : {"<!DOCTYPE svg>\n<svg></svg>\n</html>", "<htmlx>y</htmlx></html>"})
    EXPECT_EQ(ScanPlaced(Bytes(other), {kTypeHtm}).hit, nullptr) << other;
}

TEST(DocumentAnalysers, Utf16Html) {
  auto utf16 = [](const std::string& s) {
    std::vector<uint8_t> out = {0xFF, 0xFE};
    for (char c : s) {
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(0);
    }
    return out;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;
  };
  const std::string body = "<HTML><BODY>x</BODY></HTML>";
  const Case cases[] = {
      {"upper case, no line end", utf16(body), kWhole},
      {"CR LF after the tag", utf16("<html>\r\n<body>x</body>\r\n</Html>\r\n"), kWhole},
      {"document type first", utf16("<!DOCTYPE html>\n<html><body>x</body></html>\n"), kWhole},
      {"a NUL character first", Concat(utf16("<html><body>x"), {0, 0, '<', 0, '/', 0}), 0},
  };
  for (const Case& c : cases) {
    Found f = ScanPlaced(c.file, {kTypeHtm});
    ASSERT_NE(f.hit, nullptr) << c.name;
    EXPECT_EQ(f.hit->size, c.size == kWhole ? c.file.size() : c.size) << c.name;
  }
  // UTF-16 XML begins with the same four bytes: not taken.
  EXPECT_EQ(ScanPlaced(utf16("<?xml version=\"1.0\"?><a/>"), {kTypeHtm}).hit, nullptr);
}

TEST(DocumentAnalysers, DxfEndsWithItsEofLineInTheFilesLineEnds) {
  for (const char* name : {"documents/drawing.dxf", "documents/drawing-crlf.dxf"}) {
    SCOPED_TRACE(name);
    const auto dxf = sigtest::Sample(name);
    const size_t eof = LastOf(dxf, "EOF");
    // Cut before its EOF line: dropped, not given the size limit.
    Found f = ScanPlaced(std::vector<uint8_t>(dxf.begin(), dxf.begin() + static_cast<std::ptrdiff_t>(eof)), {kTypeDxf});
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, 0u);
  }
  // An "EOF" line in the other line ends is not this file's end.
  const auto lf = sigtest::Sample("documents/drawing.dxf");
  Found f = ScanPlaced(Concat(std::vector<uint8_t>(lf.begin(), lf.end() - 4), Bytes("EOF\r\n")), {kTypeDxf});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

TEST(DocumentAnalysers, DwgVersionsAndSectionTables) {
  auto r15 = HandMadeDwgR15();
  auto withCount = [&](uint32_t n) {
    auto d = r15;
    bytes::PutLe32(d.data() + 21, n);
    return d;
  };
  auto noImage = r15;
  noImage[1400] ^= 0xFF;  // the image's sentinel damaged
  auto openImage = r15;
  openImage[1620] ^= 0xFF;  // its closing sentinel damaged: the sections' end
  auto r14 = r15;
  std::memcpy(r14.data(), "AC1014", 6);
  auto r11 = r15;
  std::memcpy(r11.data(), "AC1009", 6);
  auto r2007 = HandMadeDwg2004();
  std::memcpy(r2007.data(), "AC1021", 6);
  auto no2004Copy = HandMadeDwg2004();
  no2004Copy[3000] ^= 0xFF;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool found;
    uint64_t size;
  };
  const Case cases[] = {
      {"release 14", r14, true, r14.size()},
      {"no section", withCount(0), true, 0},
      {"101 sections", withCount(101), true, 0},
      {"image sentinel damaged", noImage, true, 0},
      {"image's closing sentinel damaged", openImage, true, 1400},
      {"2004 without its header's copy", no2004Copy, true, 0},
      // Never shown: release 11/12 keeps no length; 2007 and later are not
      // recognised.
      {"AC1009", r11, false, 0},
      {"AC1021", r2007, false, 0},
  };
  for (const Case& c : cases) {
    Found f = ScanPlaced(c.file, {kTypeDwg});
    ASSERT_EQ(f.hit != nullptr, c.found) << c.name;
    if (f.hit != nullptr) {
      EXPECT_EQ(f.hit->size, c.size) << c.name;
    }
  }
  // A section past the size limit: dropped.
  sigtest::MaxFileSize limit(1000);
  Found f = ScanPlaced(r15, {kTypeDwg});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

TEST(DocumentAnalysers, FreeHandNeedsItsVersionAndItsClosingRecord) {
  auto ten = HandMadeFreeHand();
  ten[35] = '0';
  EXPECT_EQ(ScanPlaced(ten, {kTypeFh11}).hit, nullptr);
  auto open = HandMadeFreeHand();
  open.resize(open.size() - 11);
  Found f = ScanPlaced(open, {kTypeFh11});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

TEST(DocumentAnalysers, DamagedSamplesAreScannedCleanly) {
  sigtest::MaxFileSize limit(4u << 20);
  uint32_t seed = 300;
  for (const SampleCase& c : Samples()) {
    SCOPED_TRACE(c.name);
    // The headers, then the whole file (what the walks read).
    for (size_t header : {size_t{512}, c.file.size()}) {
      for (const auto& m : sigtest::Mutations(c.file, c.signature, header, 20, seed++)) {
        const auto start = std::chrono::steady_clock::now();
        Found f = ScanPlaced(m, kDocumentTypes, 4);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        if (f.hit != nullptr) {
          EXPECT_LE(f.hit->size, f.dev->GetSectorCount() * 512 - kAt * 512);
        }
      }
    }
  }
}
