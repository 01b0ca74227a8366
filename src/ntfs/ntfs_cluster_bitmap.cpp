/*
 * Loads a volume's $Bitmap and counts which clusters of a range are in use, then grades a deleted
 * file's clusters against it. Load finds record 6 through the MFT runs, checks that it is $Bitmap,
 * and reads its data runs into a cluster-aligned buffer before handing it to Assign. Assign packs
 * the bytes into 64-bit words and masks off bits past the last cluster. BuildCounts then keeps a
 * running count per 64-word block, so Rank and CountUsed need only a few popcounts. ConditionOf
 * walks a file's runs up to its size. Each Load or Assign replaces the previous state.
 */
#include "ntfs/ntfs_cluster_bitmap.h"

#include <algorithm>
#include <new>

#include "common/bytes.h"
#include "common/cluster_math.h"
#include "diag/log.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/ntfs_metafiles.h"
#include "ntfs/ntfs_runs.h"

namespace ntfs {

namespace {

constexpr uint64_t kBitmapRecord = 6;
constexpr uint64_t kBlockWords = 64;  // 4096 clusters per counted block

}  // namespace

bool CNTFSClusterBitmap::Load(IStorageDev* device, uint64_t partitionStart, uint32_t sectorsPerCluster,
                              const CNTFSMftInfo& mft, uint64_t clusterCount) {
  // Cleared first, so any early false return leaves Loaded false.
  words_.clear();
  blockCounts_.clear();
  clusters_ = 0;
  if (device == nullptr || sectorsPerCluster == 0 || clusterCount == 0) return false;
  // Rounds up to whole bytes: 1000001 clusters need 125001 bytes.
  const uint64_t bytesWanted = (clusterCount + 7) / 8;
  if (bytesWanted > kMaxBitmapBytes) {
    LogTextA2("NTFS: $Bitmap of %llu clusters is too large to hold", static_cast<unsigned long long>(clusterCount));
    return false;
  }
  const int64_t sector = RecordSectorOf(kBitmapRecord, partitionStart, sectorsPerCluster, mft.runs, mft.recordSectors);
  if (sector < 0) return false;
  std::vector<uint8_t> record(mft.recordSectors * kSector);
  if (!device->ReadSectors(record.data(), static_cast<uint64_t>(sector), mft.recordSectors)) return false;
  CNTFSRecordSet set(record, static_cast<uint64_t>(sector), device, nullptr);
  if (!set.IsValid() || !IsMetafileOfValidRecord(set.Base(), u"$Bitmap")) return false;
  CNTFSRunList runs;
  int64_t size = 0;
  if (!CollectDataRuns(set.Base(), runs, true, &size) || size <= 0) return false;

  // Whole clusters are read; the buffer ends at the bits the volume needs.
  const uint64_t clusterBytes = uint64_t{sectorsPerCluster} * kSector;
  const uint64_t have = std::min<uint64_t>(static_cast<uint64_t>(size), bytesWanted);
  std::vector<uint8_t> bytes;
  try {
    // The buffer is rounded up to whole clusters: 5000 bytes with 4096-byte clusters gives 8192.
    // The allocation throwing bad_alloc fails the load rather than escaping.
    bytes.assign((have + clusterBytes - 1) / clusterBytes * clusterBytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const uint64_t total = device->GetSectorCount();
  for (const CNTFSRun& run : runs.Runs()) {
    // Each run is copied at its VCN position in the buffer. Runs starting past the buffer are
    // skipped and the rest are clipped to it. Holes stay zero, so their clusters read as free.
    if (run.length <= 0 || run.vcn < 0) continue;
    const uint64_t vcn = static_cast<uint64_t>(run.vcn);
    const uint64_t bufClusters = bytes.size() / clusterBytes;
    if (vcn >= bufClusters) continue;
    const uint64_t n = std::min(static_cast<uint64_t>(run.length), bufClusters - vcn);
    if (run.lcn < 0) continue;  // a hole: no cluster in use there
    uint64_t first = 0;
    // A run whose first sector or length falls outside the device fails the whole load, not just
    // that run.
    if (!ClusterToSector(partitionStart, static_cast<uint64_t>(run.lcn), sectorsPerCluster, &first) || first >= total ||
        (total - first) / sectorsPerCluster < n)
      return false;
    if (!device->ReadSectors(bytes.data() + vcn * clusterBytes, first, n * sectorsPerCluster)) {
      LogTextA2("NTFS: cannot read $Bitmap at sector %llu", static_cast<unsigned long long>(first));
      return false;
    }
  }
  // Clusters the bitmap does not reach count as in use.
  const uint64_t known = std::min<uint64_t>(have * 8, clusterCount);
  // Drops the cluster padding, so Assign sees only the bytes the stated size covers.
  bytes.resize(static_cast<size_t>(have));
  Assign(bytes, known);
  return Loaded();
}

void CNTFSClusterBitmap::Assign(const std::vector<uint8_t>& bytes, uint64_t clusterCount) {
  // Byte 8i+b lands in bits 8b to 8b+7 of word i. For 100 clusters there are 2 words, and the last
  // is masked to its low 36 bits.
  clusters_ = std::min<uint64_t>(clusterCount, uint64_t{bytes.size()} * 8);
  words_.assign((clusters_ + 63) / 64, 0);
  for (uint64_t i = 0; i < words_.size(); ++i) {
    uint64_t w = 0;
    for (uint64_t b = 0; b < 8 && i * 8 + b < bytes.size(); ++b) w |= uint64_t{bytes[i * 8 + b]} << (8 * b);
    words_[i] = w;
  }
  // Bits past the last cluster are not counted.
  if (clusters_ % 64 != 0) words_.back() &= (uint64_t{1} << (clusters_ % 64)) - 1;
  BuildCounts();
}

void CNTFSClusterBitmap::BuildCounts() {
  // Entry k holds the set bits before word 64k. One extra entry covers Rank at the very end.
  blockCounts_.assign(words_.size() / kBlockWords + 1, 0);
  uint64_t sum = 0;
  for (uint64_t i = 0; i < words_.size(); ++i) {
    if (i % kBlockWords == 0) blockCounts_[i / kBlockWords] = sum;
    sum += static_cast<uint64_t>(__builtin_popcountll(words_[i]));
  }
  // When the word count is a multiple of 64, the last entry is never reached in the loop, so it
  // takes the total.
  if (words_.size() % kBlockWords == 0) blockCounts_.back() = sum;
}

// For n = 130: block 0's count, plus the popcounts of words 0 and 1, plus the low 2 bits of word
// 2. When n equals clusters_ and is a multiple of 64, word is one past the last word and only the
// loop runs.
uint64_t CNTFSClusterBitmap::Rank(uint64_t n) const {
  const uint64_t word = n / 64;
  const uint64_t block = word / kBlockWords;
  uint64_t r = blockCounts_[block];
  for (uint64_t i = block * kBlockWords; i < word; ++i) r += static_cast<uint64_t>(__builtin_popcountll(words_[i]));
  if (n % 64 != 0) r += static_cast<uint64_t>(__builtin_popcountll(words_[word] & ((uint64_t{1} << (n % 64)) - 1)));
  return r;
}

uint64_t CNTFSClusterBitmap::CountUsed(uint64_t first, uint64_t count) const {
  if (count == 0) return 0;
  // The end saturates instead of wrapping. Every cluster outside [0, clusters_) counts as used.
  // For example, with 1000 clusters, first 990 and count 20 give 10 outside plus the set bits of
  // 990 to 999.
  const uint64_t end = first > UINT64_MAX - count ? UINT64_MAX : first + count;
  const uint64_t inFirst = std::min(first, clusters_);
  const uint64_t inEnd = std::min(end, clusters_);
  const uint64_t outside = count - (inEnd - inFirst);
  return outside + Rank(inEnd) - Rank(inFirst);
}

FileCondition ConditionOf(const IDataRunList* runs, uint64_t size, uint64_t clusterBytes,
                          const CNTFSClusterBitmap& bitmap) {
  // The order matters: an empty file is intact before any run is looked at, and resident data is
  // intact before the bitmap is needed.
  if (size == 0) return FileCondition::kIntact;
  if (runs == nullptr || runs->GetRunCount() == 0) return FileCondition::kNoData;
  if (runs->IsResident()) return FileCondition::kIntact;
  if (clusterBytes == 0 || !bitmap.Loaded()) return FileCondition::kUnknown;
  // Only the clusters that hold the file's bytes count; those past its end
  // are the allocation's slack.
  uint64_t left = size / clusterBytes + (size % clusterBytes != 0 ? 1 : 0);
  uint64_t data = 0, used = 0;
  for (const DataRun& r : runs->Runs()) {
    if (left == 0) break;
    const uint64_t n = std::min(r.length, left);
    left -= n;
    if (r.IsHole()) continue;
    data += n;
    used += bitmap.CountUsed(static_cast<uint64_t>(r.start), n);
  }
  // A file of holes only (data 0) and a file with no used cluster are both intact. Since CountUsed
  // never exceeds the count, used reaches data only when every data cluster is taken.
  if (data == 0 || used == 0) return FileCondition::kIntact;
  return used >= data ? FileCondition::kOverwritten : FileCondition::kPartlyOverwritten;
}

}  // namespace ntfs
