/*
 * Builds disk images with samples at chosen sectors, scans them with the signature scanner alone,
 * and reads back the bytes a hit covers. Options() holds one static ScanOptions; SelectedTypes and
 * MaxFileSize change a field of it and put back the old value when destroyed, and ScanForHits
 * passes it to BeginSearch. ScanPlaced and ScanFragmented lay a file out with MakeImage and hand
 * it to ScanImage. Mutations makes seeded header variants of a sample for robustness tests.
 */
#include "signature_test_util.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "model/scan_progress.h"
#include "signature/raw_search.h"
#include "support/test_support.h"

namespace sigtest {

std::vector<uint8_t> MakeImage(uint64_t sectors, const std::vector<Placed>& samples, uint32_t seed) {
  std::vector<uint8_t> image(sectors * 512);
  std::mt19937 rng(seed);
  // Filler comes from a seeded generator, so an image is the same on every run with the same seed.
  for (auto& b : image) b = static_cast<uint8_t>(rng());
  // Filler sectors start with a byte no registered signature starts with.
  for (uint64_t s = 0; s < sectors; ++s) image[s * 512] = 0x5A;
  for (const Placed& p : samples) {
    const size_t at = p.sector * 512;
    // A sample may run past the sectors asked for; the image then grows to hold it.
    if (at + p.bytes.size() > image.size()) image.resize(at + p.bytes.size());
    std::memcpy(image.data() + at, p.bytes.data(), p.bytes.size());
    // The rest of the sample's last sector is zero, as a file system leaves it.
    const size_t end = at + p.bytes.size();
    // Rounds up to a whole sector: a 1000-byte sample at sector 7 starts at 3584 and ends at 4584,
    // so 4584 to 4608 is zeroed.
    const size_t sectorEnd = (end + 511) / 512 * 512;
    if (sectorEnd > image.size()) image.resize(sectorEnd);
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(end), image.begin() + static_cast<std::ptrdiff_t>(sectorEnd), 0);
  }
  return image;
}

Found ScanImage(std::vector<uint8_t> image, const std::vector<int>& types, uint64_t at) {
  // The selection holds only until this function returns; the scan inside runs with it.
  SelectedTypes selected(types);
  Found f;
  // The image moves into the device Found owns, so f.hit stays valid while f.results lives.
  f.dev = std::make_unique<CMemoryDev>(std::move(image));
  f.results = ScanForHits(*f.dev);
  f.hit = f.results->Find(at);
  return f;
}

Found ScanPlaced(const std::vector<uint8_t>& file, const std::vector<int>& types, uint64_t fillerAfter, uint64_t at) {
  const uint64_t sectors = at + (file.size() + 511) / 512 + fillerAfter;
  return ScanImage(MakeImage(sectors, {Placed{at, file}}), types, at);
}

Found ScanFragmented(const std::vector<uint8_t>& file, size_t split, uint64_t gap, const std::vector<int>& types,
                     uint64_t at) {
  const std::vector<uint8_t> head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(split));
  const std::vector<uint8_t> tail(file.begin() + static_cast<std::ptrdiff_t>(split), file.end());
  // split / 512 rounds down: a split of 1000 at sector 7 with gap 3 puts the tail at 7 + 1 + 3 =
  // 11.
  const uint64_t second = at + split / 512 + gap;
  const uint64_t sectors = second + (tail.size() + 511) / 512 + 24;
  return ScanImage(MakeImage(sectors, {Placed{at, head}, Placed{second, tail}}), types, at);
}

ScanOptions& Options() {
  // One instance for all helpers and tests, so a selection not put back would reach later scans.
  static ScanOptions options;
  return options;
}

SelectedTypes::SelectedTypes(std::vector<int> types) : saved_(Options().selectedTypes) {
  Options().selectedTypes = std::move(types);
}

SelectedTypes::~SelectedTypes() { Options().selectedTypes = saved_; }

MaxFileSize::MaxFileSize(uint64_t size) : saved_(Options().maxFileSize) { Options().maxFileSize = size; }

MaxFileSize::~MaxFileSize() { Options().maxFileSize = saved_; }

std::unique_ptr<signature::CRawFileResultSet> ScanForHits(IStorageDev& device) {
  auto results = std::make_unique<signature::CRawFileResultSet>();
  signature::CRAWSearchController scanner;
  scanner.SetResultSet(results.get());
  // Block by block as the driver feeds it, without the driver's read-ahead
  // ring: thousands of scans of damaged samples stay quick.
  scanner.SetDevice(&device);
  scanner.BeginSearch(Options());
  ScanProgress progress;
  const uint64_t sectors = device.GetSectorCount();
  for (uint64_t start = 0; start < sectors; start += kScanBlockSectors)
    scanner.SearchSectors(start, std::min(kScanBlockSectors, sectors - start), &progress);
  scanner.EndSearch();
  return results;
}

std::vector<uint8_t> HitBytes(IStorageDev& device, const signature::CRawFileInfo& hit) {
  // Rounds up to whole sectors for the read and then trims to the exact size; a zero size or a
  // failed read gives an empty vector.
  const uint64_t sectors = (hit.size + 511) / 512;
  std::vector<uint8_t> out(sectors * 512);
  if (sectors == 0 || !device.ReadSectors(out.data(), hit.startSector, sectors)) return {};
  out.resize(hit.size);
  return out;
}

std::vector<uint8_t> Sample(const std::string& name) {
  return testsupport::ReadFile(testsupport::FixturesDir() + "/signature/" + name);
}

std::vector<std::vector<uint8_t>> Mutations(const std::vector<uint8_t>& sample, size_t keepBytes, size_t headerBytes,
                                            int count, uint32_t seed) {
  std::vector<std::vector<uint8_t>> out;
  std::mt19937 rng(seed);
  // Changes fall in [first, end): with keepBytes 8, headerBytes 64 and a 100-byte sample,
  // positions 8 to 63.
  const size_t end = std::min(headerBytes, sample.size());
  const size_t first = std::min(keepBytes, end);
  // At least 1, so the modulo below never divides by zero when first equals end.
  const size_t span = std::max<size_t>(1, end - first);
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> m = sample;
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int c = 0; c < changes && !m.empty(); ++c) {
      // Clamped to the last byte, for samples shorter than the range.
      const size_t at = std::min(first + rng() % span, m.size() - 1);
      switch (rng() % 3) {
        case 0: m[at] = static_cast<uint8_t>(rng()); break;
        case 1: m[at] = 0xFF; break;
        default: m[at] = 0; break;
      }
    }
    // About one variant in five is cut to between keepBytes + 1 bytes and the full size. Every
    // value comes from rng in a fixed order, so reordering these calls changes all variants a seed
    // makes.
    if (rng() % 5 == 0 && m.size() > keepBytes + 1) m.resize(keepBytes + 1 + rng() % (m.size() - keepBytes));
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace sigtest
