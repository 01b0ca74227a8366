// Helpers for the signature tests: images with samples placed at chosen
// sectors, a signature-only pass over them, and the bytes of a hit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/scan_options.h"
#include "signature/raw_result_set.h"
#include "storage/memory_dev.h"

namespace sigtest {

struct Placed {
  uint64_t sector = 0;
  std::vector<uint8_t> bytes;
};

// An image of `sectors` sectors: every sector not covered by a sample holds
// pseudo-random filler (from `seed`) that begins with no known signature, so
// that the samples sit between other data as on a real disk.
std::vector<uint8_t> MakeImage(uint64_t sectors, const std::vector<Placed>& samples, uint32_t seed = 1);

// The options the scans and trees of these helpers run with (the defaults
// with no type selected, until the two classes below change them).
ScanOptions& Options();

// Sets Options()' selected types (restored by the destructor).
class SelectedTypes {
 public:
  explicit SelectedTypes(std::vector<int> types);
  ~SelectedTypes();
  SelectedTypes(const SelectedTypes&) = delete;
  SelectedTypes& operator=(const SelectedTypes&) = delete;

 private:
  std::vector<int> saved_;
};

// Sets Options()' maxFileSize (restored by the destructor).
class MaxFileSize {
 public:
  explicit MaxFileSize(uint64_t size);
  ~MaxFileSize();
  MaxFileSize(const MaxFileSize&) = delete;
  MaxFileSize& operator=(const MaxFileSize&) = delete;

 private:
  uint64_t saved_;
};

// The sector the analyser tests write their samples at.
constexpr uint64_t kSampleSector = 7;

// A scanned image and its hit at one sector (null when there is none).
struct Found {
  std::unique_ptr<CMemoryDev> dev;
  std::unique_ptr<signature::CRawFileResultSet> results;
  const signature::CRawFileInfo* hit = nullptr;
};

// The signature scanner over `image` with `types` selected; `hit` is the hit
// at sector `at`.
Found ScanImage(std::vector<uint8_t> image, const std::vector<int>& types, uint64_t at = kSampleSector);

// One file at sector `at` between filler, `fillerAfter` sectors of it after
// the file.
Found ScanPlaced(const std::vector<uint8_t>& file, const std::vector<int>& types, uint64_t fillerAfter = 24,
                 uint64_t at = kSampleSector);

// The file written in two pieces: its first `split` bytes at sector `at`, the
// rest `gap` sectors of other data further on.
Found ScanFragmented(const std::vector<uint8_t>& file, size_t split, uint64_t gap, const std::vector<int>& types,
                     uint64_t at = kSampleSector);

// Runs the signature scanner alone over the device with Options() and
// returns its hits.
std::unique_ptr<signature::CRawFileResultSet> ScanForHits(IStorageDev& device);

// The bytes a hit covers (its size from its start sector).
std::vector<uint8_t> HitBytes(IStorageDev& device, const signature::CRawFileInfo& hit);

// The sample file `name` from tests/fixtures/signature (read whole).
std::vector<uint8_t> Sample(const std::string& name);

// Seeded mutations of a sample's header: `count` variants, each with a few
// bytes in [keepBytes, headerBytes) changed (the signature before keepBytes
// stays, so the analyser is still asked), and some cut short.
std::vector<std::vector<uint8_t>> Mutations(const std::vector<uint8_t>& sample, size_t keepBytes, size_t headerBytes,
                                            int count, uint32_t seed);

}  // namespace sigtest
