#include "ntfs/ntfs_mapping_pairs.h"

#include <algorithm>

#include "common/bytes.h"

namespace ntfs {

namespace {

// One pair of the mapping pairs: run length, offset delta and whether an
// offset was stored. False at the end marker, at a field wider than 8 bytes
// or at a pair cut by the area's end.
struct Pair {
  uint64_t length = 0;
  int64_t delta = 0;
  bool hasOffset = false;
  size_t size = 0;
};

bool NextPair(std::span<const uint8_t> pairs, size_t pos, Pair& out) {
  if (pos >= pairs.size()) return false;
  const uint8_t h = pairs[pos];
  if (h == 0) return false;
  const size_t l = h & 0x0F;
  const size_t o = h >> 4;
  if (l > 8 || o > 8) return false;
  if (!bytes::InRange(pairs.size(), pos + 1, l + o)) return false;
  bytes::LeReader r(pairs);
  out.length = l ? r.UN(pos + 1, l) : 0;
  out.hasOffset = o > 0;
  out.delta = 0;
  if (o > 0) {
    uint64_t v = r.UN(pos + 1 + l, o);
    if (o < 8 && (v >> (8 * o - 1)) & 1) v |= ~uint64_t{0} << (8 * o);  // sign-extend
    out.delta = static_cast<int64_t>(v);
  }
  out.size = 1 + l + o;
  return true;
}

// Walks the pairs and hands each run (lcn, vcn, length) to fn; fn returns
// false to stop. Arithmetic wraps rather than overflowing: a damaged delta
// gives a nonsense cluster number, never undefined behaviour.
template <typename Fn>
void WalkPairs(std::span<const uint8_t> pairs, Fn&& fn) {
  uint64_t lcn = 0, vcn = 0;
  size_t pos = 0;
  Pair p;
  while (NextPair(pairs, pos, p)) {
    if (p.length > static_cast<uint64_t>(INT64_MAX)) break;
    const uint64_t next = lcn + static_cast<uint64_t>(p.delta);
    CNTFSRun run{p.hasOffset ? static_cast<int64_t>(next) : -1, static_cast<int64_t>(vcn),
                 static_cast<int64_t>(p.length)};
    if (!fn(run)) break;
    lcn = next;
    vcn += p.length;
    pos += p.size;
  }
}

bool AddChecked(int64_t a, int64_t b, int64_t* out) { return !__builtin_add_overflow(a, b, out); }

}  // namespace

bool CNTFSRunList::Append(const CNTFSRun& run) {
  if (runs_.size() >= kMaxRuns) return false;
  runs_.push_back(run);
  return true;
}

bool CNTFSRunList::AddDecoded(std::span<const uint8_t> pairs, int64_t firstVcn) {
  if (!ValidateMappingPairs(pairs)) return false;
  CNTFSRunList scratch;
  DecodeMappingPairs(pairs, scratch);
  for (CNTFSRun run : scratch.runs_) {
    int64_t vcn;
    if (!AddChecked(run.vcn, firstVcn, &vcn)) break;
    run.vcn = vcn;
    if (!Append(run)) break;
  }
  return true;
}

bool CNTFSRunList::Replace(std::span<const uint8_t> pairs) {
  runs_.clear();
  if (!ValidateMappingPairs(pairs)) return false;
  DecodeMappingPairs(pairs, *this);
  return true;
}

int64_t CNTFSRunList::TotalClusters() const {
  int64_t total = 0;
  for (const auto& r : runs_)
    if (!AddChecked(total, r.length, &total)) return INT64_MAX;
  return total;
}

int64_t CNTFSRunList::LcnOfVcn(int64_t vcn) const {
  for (const auto& r : runs_) {
    // The distance is taken unsigned: a hostile extent VCN far below vcn
    // must not overflow into a small, matching difference.
    if (r.vcn <= vcn && r.length > 0 &&
        static_cast<uint64_t>(vcn) - static_cast<uint64_t>(r.vcn) < static_cast<uint64_t>(r.length)) {
      // A sparse run answers -1 + offset, as callers expect; only -1 itself
      // means "not mapped" to them.
      return static_cast<int64_t>(static_cast<uint64_t>(r.lcn) + static_cast<uint64_t>(vcn - r.vcn));
    }
  }
  return -1;
}

bool CNTFSRunList::ContainsLcn(int64_t lcn) const {
  for (const auto& r : runs_)
    if (r.lcn >= 0 && r.lcn <= lcn && lcn - r.lcn < r.length) return true;
  return false;
}

int64_t CNTFSRunList::VcnOfLcn(int64_t lcn) const {
  for (const auto& r : runs_) {
    if (r.lcn >= 0 && r.lcn <= lcn && lcn - r.lcn < r.length) {
      // A run whose VCNs would pass the largest number maps nothing there.
      int64_t vcn;
      return AddChecked(r.vcn, lcn - r.lcn, &vcn) ? vcn : -1;
    }
  }
  return -1;
}

void CNTFSRunList::SortByVcn() {
  std::stable_sort(runs_.begin(), runs_.end(), [](const CNTFSRun& a, const CNTFSRun& b) { return a.vcn < b.vcn; });
}

bool CNTFSRunList::Equals(const CNTFSRunList& other) const { return runs_ == other.runs_; }

int64_t CNTFSRunList::LastLcn() const {
  int64_t last = -1;
  for (const auto& r : runs_) {
    if (r.lcn < 0 || r.length <= 0) continue;
    int64_t end;
    if (!AddChecked(r.lcn, r.length - 1, &end)) return INT64_MAX;
    last = std::max(last, end);
  }
  return last;
}

// ---------------------------------------------------------------------------

bool ValidateMappingPairs(std::span<const uint8_t> pairs) {
  size_t total = 0;
  while (total < pairs.size()) {
    const int8_t h = static_cast<int8_t>(pairs[total]);
    if (h == 0) return true;
    // Signed arithmetic on the header: a byte of 0x80 or more gives a
    // negative offset nibble, which (as an unsigned byte) exceeds 4.
    const uint8_t offsetSize = static_cast<uint8_t>(h / 16);
    const uint8_t lengthSize = static_cast<uint8_t>(h % 16);
    if (offsetSize > 4 || lengthSize > 4) return false;
    total += 1 + static_cast<size_t>(lengthSize) + offsetSize;
    if (total >= pairs.size()) return false;
  }
  return false;
}

void DecodeMappingPairs(std::span<const uint8_t> pairs, CNTFSRunList& runs) {
  WalkPairs(pairs, [&](const CNTFSRun& run) { return runs.Append(run); });
}

void DecodeMappingPairs(std::span<const uint8_t> pairs, IDataRunList& runs) {
  size_t n = 0;
  WalkPairs(pairs, [&](const CNTFSRun& run) {
    runs.AddRun(DataRun{run.lcn < 0 ? kHoleStart : run.lcn, static_cast<uint64_t>(run.length)});
    return ++n < kMaxRuns;
  });
}

int64_t MappingPairsClusterTotal(std::span<const uint8_t> pairs) {
  // A 64-bit sum: files of more than 2^31 clusters exist.
  int64_t total = 0;
  WalkPairs(pairs, [&](const CNTFSRun& run) { return AddChecked(total, run.length, &total); });
  return total;
}

}  // namespace ntfs
