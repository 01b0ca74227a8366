// Access databases: Jet 3 (pages of 2048 bytes), Jet 4 and the ACE format
// of Access 2007 and later (pages of 4096 bytes), told apart by the version
// byte of the header page. No field states the length: every page begins
// with its type and the byte 01, so the file runs from page to page until a
// page that is neither a database page nor a wholly zero one (free space a
// writer left). Zero pages count only when a database page follows them.
#include <algorithm>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kJetMagic[20] = {0,   1,   0,   0,   'S', 't', 'a', 'n', 'd', 'a',
                                   'r', 'd', ' ', 'J', 'e', 't', ' ', 'D', 'B', 0};
constexpr uint8_t kAceMagic[20] = {0,   1,   0,   0,   'S', 't', 'a', 'n', 'd', 'a',
                                   'r', 'd', ' ', 'A', 'C', 'E', ' ', 'D', 'B', 0};
constexpr size_t kOffVersion = 0x14;
constexpr uint8_t kJet3 = 0;
constexpr uint64_t kJet3Page = 2048;
constexpr uint64_t kPage = 4096;

// No walk goes further than this from the hit.
constexpr uint64_t kWalkLimit = 104'857'600;
// Free space inside a database is a few pages; a longer run of zero pages
// is the disk's, and the walk stops there.
constexpr uint64_t kZeroRunBytes = 1u << 20;

// Data, table definition, index, leaf index and usage-map pages; 9 is a page
// kind the ACE format added.
bool DatabasePage(uint8_t type, uint8_t flag) { return flag == 1 && ((type >= 1 && type <= 5) || type == 9); }

bool AllZero(std::span<const uint8_t> page) {
  return std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0; });
}

class FileMDBAnalyser final : public IRawFileAnalyser {
 public:
  FileMDBAnalyser() : IRawFileAnalyser(kTypeMdb) {}

  void RegisterSignatures(SignatureTable& table) override {
    AddSignature(table, kJetMagic, sizeof kJetMagic);
    AddSignature(table, kAceMagic, sizeof kAceMagic);
  }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, kJetMagic, sizeof kJetMagic) && !r.Equals(0, kAceMagic, sizeof kAceMagic)) return 0;
    info.typeCode = kTypeMdb;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint8_t* header = reader.Get(0, kOffVersion + 1);
    if (header == nullptr) return 0;
    const uint64_t page = header[kOffVersion] == kJet3 ? kJet3Page : kPage;
    const uint64_t limit = std::min(reader.Limit(), kWalkLimit);
    uint64_t end = page;  // past the last database page; the header page is one
    uint64_t offset = page;
    // Each turn moves one page on; database pages end at the limit and a
    // run of zero pages after kZeroRunBytes, so the walk ends. The page at
    // the limit is looked at, to tell a file that ends there from a larger
    // one.
    while (true) {
      const auto bytes = reader.View(offset, page);
      if (bytes.empty()) break;  // the device's end or a failed read
      if (DatabasePage(bytes[0], bytes[1])) {
        // A database larger than a scan keeps is dropped rather than cut.
        if (offset > limit || limit - offset < page) return 0;
        offset += page;
        end = offset;
      } else if (offset < limit && offset - end < kZeroRunBytes && AllZero(bytes.first(page))) {
        offset += page;
      } else {
        break;
      }
    }
    info.size = end;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeMDBAnalyser(int) { return std::make_unique<FileMDBAnalyser>(); }

}  // namespace signature
