/*
 * Scans sectors for file headers. BeginSearch collects every analyser's signatures: those at
 * offset 0 are sorted by their first two bytes and indexed through a bitmap and a per-key range,
 * and those at other offsets go to a plain list. SearchSectors reads blocks from the device, and
 * SearchBlock takes bytes from the caller; both pass each sector to ExamineSector. There, the
 * first analyser whose CheckHeader claims the sector wins, and Accept measures the hit and stores
 * it. BeginSearch reads the device's sector count and hands the result set its types, so SetDevice
 * and SetResultSet must come before it.
 */
#include "signature/raw_search.h"

#include <algorithm>
#include <cstring>

#include "diag/log.h"
#include "model/scan_progress.h"
#include "signature/raw_reader.h"
#include "signature/raw_result_set.h"
#include "storage/storage_dev.h"

namespace signature {

CRAWSearchController::CRAWSearchController() = default;
CRAWSearchController::~CRAWSearchController() = default;

void CRAWSearchController::SetResultSet(ISignatureResults* set) {
  // Any other kind of results yields null here, and every search call then returns without
  // examining a sector.
  results_ = dynamic_cast<CRawFileResultSet*>(set);
}

// A one-byte signature would key with a zero high byte. Example: bytes 0x4D 0x5A give key 0x5A4D.
uint16_t CRAWSearchController::KeyOf(const SignatureEntry& e) {
  const auto* s = reinterpret_cast<const uint8_t*>(e.signature.data());
  const uint8_t b0 = e.signature.size() > 0 ? s[0] : 0;
  const uint8_t b1 = e.signature.size() > 1 ? s[1] : 0;
  return static_cast<uint16_t>(b0 | (b1 << 8));
}

void CRAWSearchController::BeginSearch(const ScanOptions& options) {
  // Drops any window cached by the calling thread from an earlier pass before the new pass reads.
  ForgetRawWindow();
  maxFileSize_ = options.maxFileSize;
  // The registry is rebuilt from the selection on every pass unless UseAnalysers supplied a fixed
  // set.
  if (!ownAnalysers_) registry_.Refill(options.selectedTypes);
  if (results_ != nullptr) results_->SetShownTypes(options.selectedTypes);
  keyed_.clear();
  offset_.clear();
  byKey_.assign(65536, {0, 0});
  deviceSectors_ = device_ != nullptr ? device_->GetSectorCount() : 0;

  SignatureTable all;
  for (const auto& analyser : registry_.Analysers()) analyser->RegisterSignatures(all);
  for (SignatureEntry& e : all) {
    // A signature shorter than two bytes would match on bytes it does not
    // hold; none is registered, and none is taken.
    if (e.analyser == nullptr || e.signature.size() < 2 || e.offset < 0 ||
        static_cast<size_t>(e.offset) + e.signature.size() > kSignatureSectorBytes)
      continue;
    (e.offset == 0 ? keyed_ : offset_).push_back(std::move(e));
  }
  // Sorting makes all entries of one key contiguous, which byKey_ depends on. Within a key, longer
  // signatures are tried first so the more specific one is asked first; the stable sort keeps
  // registration order between equal lengths.
  std::stable_sort(keyed_.begin(), keyed_.end(), [](const SignatureEntry& a, const SignatureEntry& b) {
    const uint16_t ka = KeyOf(a), kb = KeyOf(b);
    if (ka != kb) return ka < kb;
    return a.signature.size() > b.signature.size();
  });
  keyBits_.fill(0);
  // Each slot records the index of its key's first entry and the count. Example: key 0x5A4D at
  // indices 3 and 4 gives (3, 2). The bit for key 23117 is word 361, bit 13.
  for (size_t i = 0; i < keyed_.size(); ++i) {
    const uint16_t key = KeyOf(keyed_[i]);
    auto& slot = byKey_[key];
    if (slot.second == 0) slot.first = static_cast<uint32_t>(i);
    ++slot.second;
    keyBits_[key >> 6] |= uint64_t{1} << (key & 63);
  }
  // Starts the pass with no leftover claim in the shared record that CheckHeader fills.
  pending_.Clear();
}

void CRAWSearchController::UseAnalysers(std::vector<std::unique_ptr<IRawFileAnalyser>> analysers) {
  registry_.Adopt(std::move(analysers));
  // The flag stops BeginSearch from refilling the registry with the selected types' analysers.
  ownAnalysers_ = true;
}

void CRAWSearchController::EndSearch() {
  LogTextA(LOG_INFO, "signature scan: %zu hits", results_ != nullptr ? results_->Count() : size_t{0});
  ForgetRawWindow();
}

// No bounds check is done here; BeginSearch keeps only entries whose offset plus length fits in
// 512 bytes.
bool CRAWSearchController::Matches(const SignatureEntry& e, const uint8_t* sector) const {
  return std::memcmp(sector + e.offset, e.signature.data(), e.signature.size()) == 0;
}

// A sector that already has a hit is neither measured nor stored. Either way, pending_ is cleared
// at the end for the next sector.
void CRAWSearchController::Accept(IRawFileAnalyser* winner, uint64_t sector, ScanProgress* progress) {
  pending_.startSector = sector;
  pending_.analyser = winner;
  pending_.analyserTypeCode = winner->GetTypeCode();
  if (results_->Find(sector) == nullptr) {
    // A hit whose length stays unknown is kept, and never shown.
    if (pending_.size == 0) {
      // The reader carries the pass's maximum file size as the limit for every length walk.
      RawBlockReader reader(device_, sector, maxFileSize_);
      winner->FindLength(pending_, reader);
    }
    // Nothing lies past the device's end, whatever a header claims.
    const uint64_t room = sector < deviceSectors_ ? (deviceSectors_ - sector) * 512 : 0;
    // Example: 1000 device sectors and a hit at 998 leave 1024 bytes of room, so a header size of
    // 4096 becomes 1024.
    pending_.size = std::min(pending_.size, room);
    // The progress counters move only when the hit was really stored.
    if (results_->Insert(pending_)) {
      (*progress)[ScanProgress::SIGNATURE_HITS] += 1;
      (*progress)[ScanProgress::ENTRIES_FOUND] += 1;
    }
  }
  pending_.Clear();
}

bool CRAWSearchController::ExamineSector(uint64_t sector, const uint8_t* bytes, ScanProgress* progress) {
  // The memcpy avoids an unaligned load. A sector whose first four bytes are all zero is skipped,
  // even for offset signatures.
  uint32_t head;
  std::memcpy(&head, bytes, 4);
  if (head == 0) return false;
  // Most sectors start with two bytes no signature starts with: one look at
  // a table small enough to stay in the processor's nearest cache.
  const uint16_t key = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  const bool keyed = (keyBits_[key >> 6] >> (key & 63)) & 1;
  // With the key absent and no offset signatures, the sector costs no comparison at all.
  if (!keyed && offset_.empty()) return false;
  const std::span<const uint8_t> view(bytes, kSignatureSectorBytes);
  // An unkeyed sector gets an empty range and falls through to the offset list.
  const auto [first, count] = keyed ? byKey_[key] : std::pair<uint32_t, uint32_t>{0, 0};
  for (uint32_t i = first; i < first + count; ++i) {
    const SignatureEntry& e = keyed_[i];
    if (!Matches(e, bytes)) continue;
    // CheckHeader fills pending_. A refusal clears it, so the next candidate starts from a clean
    // record. Keyed entries are always tried before offset entries.
    if (e.analyser->CheckHeader(view, pending_) != 0) {
      Accept(e.analyser, sector, progress);
      return true;
    }
    pending_.Clear();
  }
  for (const SignatureEntry& e : offset_) {
    if (!Matches(e, bytes)) continue;
    if (e.analyser->CheckHeader(view, pending_) != 0) {
      Accept(e.analyser, sector, progress);
      return true;
    }
    pending_.Clear();
  }
  return false;
}

// Always returns 1, including when there is nothing to do (no analysers, no device, no results or
// zero count).
int CRAWSearchController::SearchSectors(uint64_t start, uint64_t count, ScanProgress* progress) {
  if (registry_.Empty() || device_ == nullptr || count == 0 || results_ == nullptr) return 1;
  ScanProgress scratch;
  // Gives Accept somewhere to count when the caller passes no progress.
  if (progress == nullptr) progress = &scratch;
  // The block is in the driver's cache: one request, then sector by sector.
  // When it cannot be read whole, each sector is asked for on its own and
  // unreadable ones are skipped.
  const uint64_t n = std::min<uint64_t>(count, kScanBlockSectors);
  // Walks in blocks of at most kScanBlockSectors; the last block may be shorter.
  for (uint64_t done = 0; done < count;) {
    const uint64_t take = std::min(count - done, n);
    block_.resize(static_cast<size_t>(take) * kSignatureSectorBytes);
    if (device_->ReadSectors(block_.data(), start + done, take)) {
      for (uint64_t i = 0; i < take; ++i) ExamineSector(start + done + i, block_.data() + i * kSignatureSectorBytes, progress);
    } else {
      // Single-sector retries reuse the front of block_, so an unreadable sector costs only its
      // own skip.
      for (uint64_t i = 0; i < take; ++i)
        if (device_->ReadSectors(block_.data(), start + done + i, 1)) ExamineSector(start + done + i, block_.data(), progress);
    }
    done += take;
  }
  return 1;
}

int CRAWSearchController::SearchBlock(uint64_t start, uint64_t count, const uint8_t* bytes, ScanProgress* progress) {
  // Without caller bytes, the sectors are read from the device instead.
  if (bytes == nullptr) return SearchSectors(start, count, progress);
  if (registry_.Empty() || device_ == nullptr || count == 0 || results_ == nullptr) return 1;
  ScanProgress scratch;
  if (progress == nullptr) progress = &scratch;
  // bytes must hold count * 512 bytes, one sector after another.
  for (uint64_t i = 0; i < count; ++i) ExamineSector(start + i, bytes + i * kSignatureSectorBytes, progress);
  return 1;
}

namespace {
std::unique_ptr<IFileSystemSearchController> MakeSignatureScanner() { return std::make_unique<CRAWSearchController>(); }
}  // namespace

// The descriptor has no probe and no volume or content reader; only makeScanner creates anything.
const FileSystemDescriptor kSignatureScanner = {
    .name = "signature",
    .types = {},
    .probeOrder = 0,
    .probe = nullptr,
    .scannerKind = SCANNER_SIGNATURE,
    .makeScanner = &MakeSignatureScanner,
    .readExistingVolume = nullptr,
    .contentReader = nullptr,
};

}  // namespace signature
