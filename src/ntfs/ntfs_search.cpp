/*
 * Finds lost NTFS volumes in a deep scan and builds the file tree of one found volume. Blocks
 * arrive in ascending order; ExamineBlock checks each sector for boot sectors, log restart and
 * record pages, INDX buffers, FILE records and $AttrDef or $UpCase content, joining structures cut
 * at a block end through a prefix buffer. Evidence becomes candidate volumes keyed by first sector
 * and cluster size, each with flags. Collectors holds the pass-only state; EndEvidence scores and
 * trims the candidates before EndSearch drops it. BuildTree then rereads the recorded FILE runs of
 * a candidate, groups them by MFT and builds the tree.
 */
#include "ntfs/ntfs_search.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

#include "common/cluster_math.h"
#include "common/text.h"
#include "diag/log.h"
#include "model/signature_results.h"
#include "model/silent_callbacks.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_index_buffer.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/ntfs_log_pages.h"
#include "ntfs/ntfs_metafiles.h"
#include "ntfs/ntfs_properties.h"
#include "ntfs/ntfs_reference.h"
#include "ntfs/ntfs_runs.h"

namespace ntfs {

namespace {

// The prefix holds the previous block's last kPrefixSectors sectors, just in front of the current
// block's first ones in buffer_.
constexpr size_t kPrefixBytes = 8192;
constexpr uint64_t kPrefixSectors = kPrefixBytes / kSector;
// When more candidates than this are held at the end, those past this position in key order stay
// only with a structure score above 10.
constexpr size_t kMaxCandidatesKept = 1000;
// The tree build rereads the record runs in stretches of this many sectors, which also sizes its
// read buffer.
constexpr uint64_t kStretchSectors = 128;
constexpr int kTextGetProperties = 1610;
constexpr int kTextBuildingTree = 1702;
// Larger volumes get no signature branch: the map of their clusters would
// not be worth its memory.
constexpr uint64_t kMaxClusterMapBits = 1ULL << 31;

// Compares a four-byte magic at the start of the span; a shorter span never matches.
bool MagicAt(std::span<const uint8_t> b, const char* magic) {
  return b.size() >= 4 && std::memcmp(b.data(), magic, 4) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------

void CNTFSSectorSet::Add(uint64_t sector) {
  // Extents are built from sectors that arrive in ascending order. Worked example: 10, 11, 12 give
  // {10, 3}; 12 again is a repeat and is ignored; 20 opens {20, 1}. Once kMaxEvidence extents
  // exist, sectors that would open a new one are dropped.
  if (!extents_.empty()) {
    auto& last = extents_.back();
    if (last.first + last.second == sector) {
      ++last.second;
      return;
    }
    if (sector >= last.first && sector < last.first + last.second) return;
  }
  if (extents_.size() >= kMaxEvidence) return;
  extents_.emplace_back(sector, 1);
}

uint64_t CNTFSSectorSet::CountIn(uint64_t first, uint64_t count) const {
  if (count == 0) return 0;
  // The end saturates at UINT64_MAX instead of wrapping.
  const uint64_t end = first + count < first ? UINT64_MAX : first + count;
  // Extents arrive in ascending order; the first that can overlap is found
  // by its end.
  auto it = std::lower_bound(extents_.begin(), extents_.end(), first,
                             [](const auto& e, uint64_t s) { return e.first + e.second <= s; });
  // Worked example: with extents {10, 3} and {20, 5}, CountIn(11, 12) has end 23; the search
  // starts at {10, 3}, which overlaps 11–12 for 2 sectors, and {20, 5} overlaps 20–22 for 3, a
  // total of 5.
  uint64_t n = 0;
  for (; it != extents_.end() && it->first < end; ++it) {
    const uint64_t a = std::max(it->first, first);
    const uint64_t b = std::min(it->first + it->second, end);
    if (b > a) n += b - a;
  }
  return n;
}

// ---------------------------------------------------------------------------
// The evidence that lives only for the pass.

struct CNTFSSearchController::Collectors {
  // The evidence collectors write straight into the owning controller's candidates and MFT list
  // through c.
  explicit Collectors(CNTFSSearchController& owner) : c(owner) {}
  CNTFSSearchController& c;

  // INDX buffers and folder records are matched against each other from either side: whichever
  // arrives second looks up the first here.
  std::multimap<uint64_t, CNTFSIndexRecordInfo> indexInfos;  // by parent number
  std::multimap<int64_t, CNTFSFolderInfo> folderInfos;       // by folder number
  std::vector<CNTFSFileHint> hints;

  // MFT locator: the group of metafile records that starts with a $MFT.
  int64_t groupMft = -1;
  // Points at the group's entry in c.mftInfos_, which owns it; null while no $MFT record opened
  // the group.
  CNTFSMftInfo* currentMft = nullptr;
  std::unique_ptr<CNTFSMetafileInfo> currentMirror;
  // The cluster count from a $Bitmap record of the group (8 clusters per byte of its data), or -1
  // when none was seen.
  int64_t groupClusters = -1;
  // Every group that held both a $MFT and a $MFTMirr record, by its first
  // sector, with the layout its records give. The table and its mirror copy
  // hold the same records, so whichever of the two comes second on the disk
  // finds the first here at the sector its own layout predicts.
  struct PairLayout {
    int64_t mftLcn = -1;
    int64_t mirrorLcn = -1;
    uint32_t sectorsPerCluster = 0;
    bool operator==(const PairLayout&) const = default;
  };
  std::map<uint64_t, PairLayout> pairGroups;
  // Counts the mirror records accepted over the whole pass, so that at most kMaxEvidence are
  // taken.
  size_t mirrorsKept = 0;

  // Metafile content matchers.
  struct Matcher {
    std::vector<CNTFSMetafileInfo> records;
    CNTFSSectorSet sectors;
  };
  Matcher attrDef, upCase, logFile;
  std::vector<uint64_t> restarts;

  // Sectors of the previous block kept in the buffer's prefix.
  uint64_t prevEnd = UINT64_MAX;
  // prevEnd starts at UINT64_MAX, so the first block never counts as contiguous and the empty
  // prefix is never joined.
  uint64_t prevKept = 0;
  bool splitFile = false;     // a FILE magic in the previous block's last sector
  uint64_t splitIndex = 0;    // sectors of a cut INDX at the previous block's end
  uint64_t splitLogPage = 0;  // sectors of a cut RCRD page at the previous block's end

  // --- MFT locator

  void SeeRecord(uint64_t s, std::span<const uint8_t> record);
  void Flush();
  void ClearGroup() {
    groupMft = -1;
    currentMft = nullptr;
    currentMirror.reset();
    groupClusters = -1;
  }
  void MftAlone();
  void MirrorReading();
  bool MirrorMetBefore(const PairLayout& layout);
  void ApplyMftFields(CSearchedNTFSPartitionInfo& cand) const;

  // --- $LogFile
  void Restart(uint64_t r);
  void LogFileRecord(const CNTFSMetafileInfo& info);

  // Per-candidate matches at the end of the pass.
  void Match(CSearchedNTFSPartitionInfo& cand, const Matcher& m, int64_t offsetFromMft, int64_t* recordSector,
             int64_t* matches) const;
};

namespace {

// The sector and log sequence number are set even when the result is false; false means the runs
// failed the extent check or no runs were found.
bool MakeMetafileInfo(uint64_t s, std::span<const uint8_t> record, CNTFSMetafileInfo& info) {
  info.sector = s;
  info.logSequenceNumber = RecordLogSequenceNumber(record);
  int64_t size = 0;
  if (!CollectDataRuns(record, info.runs, true, &size)) return false;
  info.sectorsPerCluster = ClusterSizeOfData(record);
  return !info.runs.Empty();
}

// The $MFT whose record at `s` keeps its name in an extension record (see
// NameMayBeInExtension): the base record's first $DATA extent places the
// table, so each cluster size in turn gives where the volume would start;
// the one under which the attribute list leads to an extension record named
// "$MFT", and whose $DATA size agrees with its clusters, is the volume's.
// Null when none does. A handful of reads, for a record that is rare.
std::unique_ptr<CNTFSMftInfo> MftWithNameInExtension(IStorageDev* device, uint64_t s) {
  // The whole record must lie on the device, and the sum is checked for overflow first.
  if (device == nullptr || s > UINT64_MAX - kRecordSectors || s + kRecordSectors > device->GetSectorCount())
    return nullptr;
  std::vector<uint8_t> raw(kRecordSize);
  if (!device->ReadSectors(raw.data(), s, kRecordSectors)) return nullptr;
  CNTFSRecordSet alone(raw, s, nullptr, nullptr);
  if (!alone.IsValid()) return nullptr;
  CNTFSRunList first;
  // Looks through at most 16 $DATA instances for the unnamed, non-resident one that starts at VCN
  // 0.
  for (int i = 0; i < 16 && first.Empty(); ++i) {
    auto a = FindAttribute(alone.Base(), AT_DATA, i);
    if (!a) break;
    if (a->IsNamed() || a->IsResident() || a->FirstVcn() != 0) continue;
    // Pairs that cannot be decoded end the test for this record.
    if (!first.Replace(a->MappingPairs())) return nullptr;
  }
  const int64_t mftLcn = first.FirstLcn();
  if (mftLcn < 0) return nullptr;
  // Each power of two up to kMaxSectorsPerCluster is tried. Worked example: a record at sector
  // 1000 with MFT LCN 4 gives start 996 at 1 sector per cluster and 968 at 8; at 256 the offset
  // 1024 passes 1000 and the loop stops.
  for (uint32_t spc = 1; spc <= kMaxSectorsPerCluster; spc <<= 1) {
    uint64_t offset = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(mftLcn), spc, &offset) || offset > s) break;
    const uint64_t start = s - offset;
    // Only the base record's first extent stands in for the MFT's runs, so extension records lying
    // beyond it cannot be placed and are dropped.
    ExtensionRefList refs = ReadAttributeList(raw, s, start, spc, device, &first);
    if (refs.empty()) continue;
    CNTFSRecordSet set(raw, s, device, &refs);
    if (!IsMetafileOfSet(set, u"$MFT")) continue;
    auto info = std::make_unique<CNTFSMftInfo>();
    int64_t size = 0;
    // The set's unnamed $DATA must pass the extent check, have a positive size and begin at the
    // same LCN as the base record's first extent.
    if (!CollectDataRuns(set, info->runs, true, &size) || size <= 0 || info->runs.FirstLcn() != mftLcn) continue;
    // The cluster size that the table's size and clusters give must equal the one tried; otherwise
    // the next one is tried.
    if (SectorsPerClusterFromSizes(static_cast<uint64_t>(size), static_cast<uint64_t>(info->runs.TotalClusters())) !=
        spc)
      continue;
    info->sector = s;
    info->sectorsPerCluster = spc;
    return info;
  }
  return nullptr;
}

}  // namespace

// Called for every FILE sector and, while a group is open, for every other sector with an empty
// span. A group is the metafile records that follow a $MFT record: record n lies 2n sectors after
// it, up to 16 sectors on.
void CNTFSSearchController::Collectors::SeeRecord(uint64_t s, std::span<const uint8_t> record) {
  const bool valid = !record.empty();
  // near holds only within 16 sectors after the group's $MFT record.
  const bool near = groupMft >= 0 && s >= static_cast<uint64_t>(groupMft) && s - groupMft <= 16;
  // The second half of a record of the group.
  if (!valid && near && ((s - groupMft) & 1)) return;
  bool inGroup = false;
  if (valid && near) {
    const int number = MetafileNumberOfValidRecord(record);
    // Worked example: with the group at sector 1000, a record at 1002 must report metafile number
    // (1002 − 1000) / 2 = 1 to belong.
    inGroup = number != -1 && static_cast<uint64_t>(number) == (s - groupMft) / 2;
  }
  if (!inGroup) {
    // Any sector that does not belong ends the group: Flush turns it into candidates before its
    // state is cleared.
    Flush();
    ClearGroup();
  }
  if (!valid) return;

  std::unique_ptr<CNTFSMftInfo> moved;
  // A record not named $MFT whose name may lie in an extension record is tested by reading from
  // the device.
  if (!IsMetafileOfValidRecord(record, u"$MFT") && NameMayBeInExtension(record))
    moved = MftWithNameInExtension(c.device_, s);
  if (moved || IsMetafileOfValidRecord(record, u"$MFT")) {
    groupMft = static_cast<int64_t>(s);
    auto info = std::make_unique<CNTFSMftInfo>();
    info->sector = s;
    bool ok = false;
    if (moved) {
      info = std::move(moved);
      // The info found that way already holds the runs and cluster size it was tested with.
      ok = c.mftInfos_.size() < kMaxEvidence;
    } else {
      info->sectorsPerCluster = ClusterSizeOfData(record);
      int64_t size = 0;
      ok = CollectDataRuns(record, info->runs, true, &size) && info->sectorsPerCluster != 0 && !info->runs.Empty() &&
           info->runs.FirstLcn() >= 0 && c.mftInfos_.size() < kMaxEvidence;
    }
    // A $MFT record whose runs or cluster size cannot be used ends the group without a candidate.
    if (!ok) {
      ClearGroup();
      return;
    }
    currentMft = info.get();
    c.mftInfos_.push_back(std::move(info));
    return;
  }
  if (!IsMetafileOfValidRecord(record, u"$MFTMirr")) {
    // Only with that option: the $Bitmap data size in bytes, times 8, becomes the group's cluster
    // count.
    if (c.options_.ntfsUseBitmapSize && IsMetafileOfValidRecord(record, u"$Bitmap")) {
      CNTFSRunList runs;
      int64_t size = 0;
      if (CollectDataRuns(record, runs, true, &size) && !runs.Empty() && size > 0 && size < INT64_MAX / 8)
        groupClusters = 8 * size;
    }
    return;
  }
  auto mirror = std::make_unique<CNTFSMetafileInfo>();
  // A mirror whose info cannot be built, or one past the kMaxEvidence limit, ends the group.
  if (!MakeMetafileInfo(s, record, *mirror) || mirrorsKept >= kMaxEvidence) {
    ClearGroup();
    return;
  }
  ++mirrorsKept;
  currentMirror = std::move(mirror);
}

void CNTFSSearchController::Collectors::ApplyMftFields(CSearchedNTFSPartitionInfo& cand) const {
  // The candidate keeps a $MFT record sector it already has; only an unknown one takes the
  // group's.
  if (cand.mftRecordSector < 0) cand.mftRecordSector = groupMft;
  // A $Bitmap size whose sectors do not fit a 64-bit count is damage, not a
  // volume: it would wrap the size to nonsense.
  int64_t groupSectors = 0;
  // Worked example: 1000 clusters at 8 sectors per cluster give 8000 bitmap sectors; a candidate
  // with 900 clusters grows to 1000 and 8000 total sectors, unless a primary boot sector already
  // gave its size.
  if (groupClusters > 0 && !__builtin_mul_overflow(groupClusters, int64_t{cand.sectorsPerCluster}, &groupSectors)) {
    if (!(cand.flags & NTFS_BOOT_PRIMARY)) {
      cand.clusterCount = std::max(cand.clusterCount, groupClusters);
      cand.totalSectors = static_cast<uint64_t>(cand.clusterCount) * cand.sectorsPerCluster;
    }
    cand.bitmapSectors = groupSectors;
  }
}

void CNTFSSearchController::Collectors::MftAlone() {
  // The candidate's start is the group's sector less the table's first LCN times the cluster size.
  auto cand =
      c.CandidateFromCluster(groupMft, currentMft->runs.FirstLcn(), currentMft->sectorsPerCluster, NTFS_MFT_ALONE);
  if (!cand) return;
  ApplyMftFields(*cand);
  // Held candidates at the same place take the flag and the group's fields instead of a second
  // entry.
  auto range = c.candidates_.equal_range(Key{cand->FirstSector(), cand->sectorsPerCluster});
  if (range.first == range.second) {
    c.Insert(std::move(cand));
    return;
  }
  for (auto it = range.first; it != range.second; ++it) {
    it->second->flags |= NTFS_MFT_ALONE;
    ApplyMftFields(*it->second);
  }
}

// This group read as the table: when its mirror copy came earlier on the
// disk (at cluster 2 on volumes Windows formats, before the table), the pair
// confirms the volume. The earlier copy, met alone, took itself for a table
// and left a candidate that starts too early; that reading is withdrawn.
bool CNTFSSearchController::Collectors::MirrorMetBefore(const PairLayout& layout) {
  // Worked example: at 8 sectors per cluster with table LCN 4 and mirror LCN 2, a group at 1032
  // gives start 1000 and looks for a pair group at 1016 with the same layout.
  const int64_t spc = layout.sectorsPerCluster;
  int64_t mftOffset, mirrorOffset;
  if (layout.mftLcn < 0 || layout.mirrorLcn < 0 || __builtin_mul_overflow(layout.mftLcn, spc, &mftOffset) ||
      __builtin_mul_overflow(layout.mirrorLcn, spc, &mirrorOffset) || mftOffset > groupMft)
    return false;
  const int64_t start = groupMft - mftOffset;
  // A mirror that falls on this group itself would pair the group with itself.
  if (mirrorOffset > INT64_MAX - start || start + mirrorOffset == groupMft) return false;
  const int64_t mirrorAt = start + mirrorOffset;
  auto met = pairGroups.find(static_cast<uint64_t>(mirrorAt));
  if (met == pairGroups.end() || !(met->second == layout)) return false;
  auto cand = c.CandidateFromCluster(groupMft, layout.mftLcn, layout.sectorsPerCluster, NTFS_MFT_CONFIRMED);
  if (!cand) return false;

  // When the mirror group flushed, it read itself as a table alone and left a candidate at its own
  // sector less the table's offset: 1016 − 32 = 984 in the example. Those candidates lose
  // NTFS_MFT_ALONE and their record sector, and are erased once no flag is left.
  if (mirrorAt >= mftOffset) {
    const Key misread{static_cast<uint64_t>(mirrorAt - mftOffset), layout.sectorsPerCluster};
    auto range = c.candidates_.equal_range(misread);
    for (auto it = range.first; it != range.second;) {
      auto& other = *it->second;
      if (other.mftRecordSector == mirrorAt && (other.flags & NTFS_MFT_ALONE)) {
        other.flags &= ~NTFS_MFT_ALONE;
        other.mftRecordSector = -1;
      }
      it = other.flags == 0 ? c.candidates_.erase(it) : std::next(it);
    }
  }

  ApplyMftFields(*cand);
  auto range = c.candidates_.equal_range(Key{cand->FirstSector(), cand->sectorsPerCluster});
  if (range.first == range.second) {
    c.Insert(std::move(cand));
    return true;
  }
  // The mirror copy, read first, may have marked this candidate already.
  for (auto it = range.first; it != range.second; ++it) {
    // A held candidate at the right place drops its alone and mirror readings for the confirmed
    // one.
    it->second->flags = (it->second->flags & ~(NTFS_MFT_ALONE | NTFS_MFT_MIRROR)) | NTFS_MFT_CONFIRMED;
    ApplyMftFields(*it->second);
  }
  return true;
}

void CNTFSSearchController::Collectors::MirrorReading() {
  // The layout is built the same way as the one Flush stores, so equal layouts compare equal.
  const PairLayout layout{currentMft->runs.FirstLcn(), currentMirror->runs.FirstLcn(), currentMft->sectorsPerCluster};
  if (MirrorMetBefore(layout)) return;
  // This group taken as the mirror copy: its sector less the mirror LCN times the cluster size.
  auto q = c.CandidateFromCluster(groupMft, layout.mirrorLcn, layout.sectorsPerCluster, NTFS_MFT_MIRROR);
  if (!q) {
    MftAlone();
    return;
  }
  ApplyMftFields(*q);
  const Key key{q->FirstSector(), q->sectorsPerCluster};
  uint64_t mftAt = 0;
  // Where the table lies under that start; a table at this very group's sector is not a pair.
  if (layout.mftLcn >= 0 &&
      ClusterToSector(q->FirstSector(), static_cast<uint64_t>(layout.mftLcn), q->sectorsPerCluster, &mftAt) &&
      static_cast<int64_t>(mftAt) != groupMft) {
    auto met = pairGroups.find(mftAt);
    if (met != pairGroups.end() && met->second == layout) {
      // This group is the mirror copy of a table met before: the geometry both
      // give agrees.
      auto range = c.candidates_.equal_range(key);
      // Only held candidates at that place are confirmed; when none is held, nothing is added.
      for (auto it = range.first; it != range.second; ++it)
        it->second->flags = (it->second->flags & ~NTFS_MFT_ALONE) | NTFS_MFT_CONFIRMED;
      return;
    }
  }
  bool any = false;
  auto range = c.candidates_.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    it->second->flags |= NTFS_MFT_MIRROR;
    ApplyMftFields(*it->second);
    any = true;
  }
  // With no candidate held at the place the mirror reading gives, the group is read as a table
  // alone.
  if (!any) MftAlone();
}

void CNTFSSearchController::Collectors::Flush() {
  // A group without a usable $MFT record gives no candidate.
  if (currentMft == nullptr) return;
  if (!currentMirror) {
    MftAlone();
  } else {
    MirrorReading();
    // Recorded after the look-up, so that a group never pairs with itself.
    if (pairGroups.size() < kMaxEvidence)
      pairGroups.emplace(static_cast<uint64_t>(groupMft),
                         PairLayout{currentMft->runs.FirstLcn(), currentMirror->runs.FirstLcn(),
                                    currentMft->sectorsPerCluster});
  }
}

void CNTFSSearchController::Collectors::Restart(uint64_t r) {
  // A restart page 8 sectors after the previous one is the log's second restart page.
  const bool second = !restarts.empty() && restarts.back() + 8 == r;
  for (const auto& rec : logFile.records) {
    const int64_t l = rec.runs.FirstLcn();
    // $LogFile records without a cluster size or first LCN give no place.
    if (rec.sectorsPerCluster == 0 || l == -1) continue;
    // As the second page, the earlier reading of r as a first page is withdrawn: candidates at
    // that start lose NTFS_LOG_RESTART1 and go when no flag is left, while those at the start
    // given by r − 8 gain NTFS_LOG_RESTART2. Only held candidates change here.
    if (second) {
      if (auto a = c.CandidateFromCluster(static_cast<int64_t>(r) - 8, l, rec.sectorsPerCluster, 0))
        c.MergeCandidate(*a, NTFS_LOG_RESTART2, 0);
      if (auto b = c.CandidateFromCluster(static_cast<int64_t>(r), l, rec.sectorsPerCluster, 0))
        c.MergeCandidate(*b, 0, NTFS_LOG_RESTART1);
    } else {
      // A lone page is read both ways: as the log's first page and as its second, whose log would
      // start 8 sectors earlier.
      c.MergeOrInsert(c.CandidateFromCluster(static_cast<int64_t>(r), l, rec.sectorsPerCluster, NTFS_LOG_RESTART1),
                      NTFS_LOG_RESTART1);
      c.MergeOrInsert(c.CandidateFromCluster(static_cast<int64_t>(r) - 8, l, rec.sectorsPerCluster, NTFS_LOG_RESTART2),
                      NTFS_LOG_RESTART2);
    }
  }
  // Restart sectors are stored in the order met, which is ascending.
  if (restarts.size() < kMaxEvidence) restarts.push_back(r);
}

void CNTFSSearchController::Collectors::LogFileRecord(const CNTFSMetafileInfo& info) {
  // The other side of Restart: a $LogFile record met after restart pages places each of them
  // through its first LCN.
  const int64_t l = info.runs.FirstLcn();
  if (info.sectorsPerCluster != 0 && l != -1) {
    for (size_t i = 0; i < restarts.size(); ++i) {
      const int64_t r = static_cast<int64_t>(restarts[i]);
      // Two restarts 8 apart give one candidate with both flags, and the second of them is
      // skipped.
      if (i + 1 < restarts.size() && restarts[i + 1] == restarts[i] + 8) {
        const uint32_t both = NTFS_LOG_RESTART1 | NTFS_LOG_RESTART2;
        c.MergeOrInsert(c.CandidateFromCluster(r, l, info.sectorsPerCluster, both), both);
        ++i;
      } else {
        c.MergeOrInsert(c.CandidateFromCluster(r, l, info.sectorsPerCluster, NTFS_LOG_RESTART1), NTFS_LOG_RESTART1);
        if (r != 8)
          c.MergeOrInsert(c.CandidateFromCluster(r - 8, l, info.sectorsPerCluster, NTFS_LOG_RESTART2),
                          NTFS_LOG_RESTART2);
      }
    }
  }
  // The record is kept so that restart pages met later can use it.
  if (logFile.records.size() < kMaxEvidence) logFile.records.push_back(info);
}

void CNTFSSearchController::Collectors::Match(CSearchedNTFSPartitionInfo& cand, const Matcher& m, int64_t offsetFromMft,
                                              int64_t* recordSector, int64_t* matches) const {
  // The matcher's record is picked first by its place in the table, offsetFromMft sectors after
  // the candidate's $MFT record (records 2, 4 and 10 at 2 sectors each), and otherwise as the
  // first record lying inside the candidate.
  const CNTFSMetafileInfo* rec = nullptr;
  if (cand.mftRecordSector >= 0) {
    const uint64_t want = static_cast<uint64_t>(cand.mftRecordSector + offsetFromMft);
    for (const auto& r : m.records)
      if (r.sector == want) {
        rec = &r;
        break;
      }
  }
  if (rec == nullptr) {
    for (const auto& r : m.records)
      if (r.sector >= cand.FirstSector() && r.sector - cand.FirstSector() < cand.totalSectors) {
        rec = &r;
        break;
      }
  }
  // Without a record the count is 0 and the record sector is left as it was.
  if (rec == nullptr) {
    *matches = 0;
    return;
  }
  *recordSector = static_cast<int64_t>(rec->sector);
  int64_t n = 0;
  // Worked example: a run at LCN 100 of 2 clusters, 8 sectors per cluster and start 1000 counts
  // matched content sectors in 1800 to 1815.
  for (const auto& run : rec->runs.Runs()) {
    uint64_t first, count;
    if (run.lcn < 0 || run.length <= 0) continue;
    if (!ClusterToSector(cand.FirstSector(), static_cast<uint64_t>(run.lcn), cand.sectorsPerCluster, &first)) continue;
    if (__builtin_mul_overflow(static_cast<uint64_t>(run.length), static_cast<uint64_t>(cand.sectorsPerCluster),
                               &count))
      continue;
    n += static_cast<int64_t>(m.sectors.CountIn(first, count));
  }
  *matches = n;
}

// ---------------------------------------------------------------------------

CNTFSSearchController::CNTFSSearchController() = default;
CNTFSSearchController::~CNTFSSearchController() = default;

void CNTFSSearchController::SetDevice(IStorageDev* device) {
  // The sector count is cached; candidates are clipped to it.
  device_ = device;
  deviceSectors_ = device ? device->GetSectorCount() : 0;
}

void CNTFSSearchController::BeginSearch(const ScanOptions& options) {
  options_ = options;
  // New collectors drop evidence of an earlier pass; candidates_, mftInfos_ and recordRuns_ are
  // not cleared here.
  collectors_ = std::make_unique<Collectors>(*this);
  // The prefix and room for a block's first sectors; SearchSectors grows it
  // to a whole block when it has to read one itself.
  buffer_.assign(2 * kPrefixBytes, 0);
}

std::unique_ptr<CSearchedNTFSPartitionInfo> CNTFSSearchController::CandidateFromBootSector(const CNTFSBootSector& boot,
                                                                                           int64_t start,
                                                                                           uint32_t flag) const {
  if (start < 0) return nullptr;
  const uint64_t total = boot.TotalSectors();
  // A start at or past the device end leaves no sectors.
  const uint64_t left = static_cast<uint64_t>(start) < deviceSectors_ ? deviceSectors_ - start : 0;
  // Worked example: a boot sector at 10,000 that claims 1,000,000 sectors on a 500,000-sector
  // device gives 490,000 usable sectors, which at 8 per cluster is 61,250 clusters.
  const uint64_t usable = std::min(total, left);
  const uint32_t spc = boot.SectorsPerCluster();
  // Seven sectors or fewer, or a zero cluster size, make no candidate.
  if (usable <= 7 || spc == 0) return nullptr;
  auto c = std::make_unique<CSearchedNTFSPartitionInfo>();
  c->sectorsPerCluster = spc;
  c->flags = flag;
  c->dataStartSector = c->partitionStartSector = static_cast<uint64_t>(start);
  c->serialNumber = boot.SerialNumber();
  c->clusterCount = static_cast<int64_t>(usable / spc);
  c->totalSectors = static_cast<uint64_t>(c->clusterCount) * spc;
  return c;
}

std::unique_ptr<CSearchedNTFSPartitionInfo> CNTFSSearchController::CandidateFromCluster(int64_t sector, int64_t lcn,
                                                                                        uint32_t spc,
                                                                                        uint32_t flag) const {
  // Evidence at `sector` that lies at cluster `lcn` places the volume at sector − lcn × spc, and
  // the volume is taken to run to the end of the device.
  if (spc == 0 || lcn < 0 || sector < 0) return nullptr;
  int64_t offset;
  if (__builtin_mul_overflow(lcn, static_cast<int64_t>(spc), &offset)) return nullptr;
  const int64_t start = sector - offset;
  // A piece of evidence cannot lie in the volume's first 8 sectors.
  if (start < 0 || sector - start < 8) return nullptr;
  if (static_cast<uint64_t>(start) >= deviceSectors_) return nullptr;
  auto c = std::make_unique<CSearchedNTFSPartitionInfo>();
  c->sectorsPerCluster = spc;
  c->flags = flag;
  c->dataStartSector = c->partitionStartSector = static_cast<uint64_t>(start);
  c->clusterCount = static_cast<int64_t>((deviceSectors_ - start) / spc);
  c->totalSectors = static_cast<uint64_t>(c->clusterCount) * spc;
  return c;
}

bool CNTFSSearchController::MergeCandidate(const CSearchedNTFSPartitionInfo& cand, uint32_t add, uint32_t remove) {
  // Every held candidate at the key is changed: the removed flags go first, then the added ones;
  // one left with no flag is erased.
  auto range = candidates_.equal_range(Key{cand.FirstSector(), cand.sectorsPerCluster});
  bool any = false;
  for (auto it = range.first; it != range.second;) {
    any = true;
    it->second->flags = (it->second->flags & ~remove) | add;
    if (it->second->flags == 0) {
      it = candidates_.erase(it);
    } else {
      ++it;
    }
  }
  // True when the key was held, even if all its candidates were erased.
  return any;
}

void CNTFSSearchController::Insert(std::unique_ptr<CSearchedNTFSPartitionInfo> cand) {
  if (!cand) return;
  const Key key{cand->FirstSector(), cand->sectorsPerCluster};
  candidates_.emplace(key, std::move(cand));
}

void CNTFSSearchController::MergeOrInsert(std::unique_ptr<CSearchedNTFSPartitionInfo> cand, uint32_t flag) {
  if (!cand) return;
  // Held candidates take the flag; only when none is held is the new one inserted, with its own
  // flags.
  if (!MergeCandidate(*cand, flag, 0)) Insert(std::move(cand));
}

// ---------------------------------------------------------------------------
// Evidence

void CNTFSSearchController::BootEvidence(uint64_t s, std::span<const uint8_t> sector) {
  // Every boot sector is read two ways: as the backup at a volume's end and as the primary at its
  // start.
  const CNTFSBootSector boot(sector);
  // The count is clamped so that here − 2 × total below cannot overflow.
  const int64_t total = static_cast<int64_t>(std::min<uint64_t>(boot.TotalSectors(), INT64_MAX / 4));
  const int64_t here = static_cast<int64_t>(s);

  // As the backup copy at the end of a volume that starts T sectors earlier.
  if (auto r = CandidateFromBootSector(boot, here - total, NTFS_BOOT_BACKUP)) {
    // Worked example: a boot sector at 2,000,000 claiming 1,000,000 sectors, read as a backup,
    // places its volume at 1,000,000.
    bool confirmed = false, any = false;
    auto range = candidates_.equal_range(Key{r->FirstSector(), r->sectorsPerCluster});
    for (auto it = range.first; it != range.second; ++it) {
      auto& h = *it->second;
      h.flags |= NTFS_BOOT_BACKUP;
      any = true;
      // A held candidate with the same size and serial, or one that a primary boot sector placed,
      // confirms the backup reading.
      if ((h.totalSectors == r->totalSectors && h.serialNumber == r->serialNumber) || (h.flags & NTFS_BOOT_PRIMARY))
        confirmed = true;
    }
    if (confirmed) {
      // The reading of that volume's primary as a backup was wrong.
      if (here - 2 * total >= 0) {
        // The primary of that volume, itself read as a backup, put a candidate one volume size
        // earlier; held candidates there lose NTFS_BOOT_BACKUP and are erased when no other flag
        // is left.
        CSearchedNTFSPartitionInfo wrong;
        wrong.dataStartSector = static_cast<uint64_t>(here - 2 * total);
        wrong.sectorsPerCluster = boot.SectorsPerCluster();
        MergeCandidate(wrong, 0, NTFS_BOOT_BACKUP);
      }
      return;
    }
    for (auto it = range.first; it != range.second; ++it) {
      // Held candidates that had no size take the backup's.
      if (it->second->totalSectors == 0) {
        it->second->totalSectors = r->totalSectors;
        it->second->clusterCount = r->clusterCount;
      }
    }
    // Held candidates of the same place took the flag; a second record of
    // the same place would only be listed twice.
    if (!any) Insert(std::move(r));
  }

  // As the primary.
  if (auto p = CandidateFromBootSector(boot, here, NTFS_BOOT_PRIMARY)) {
    // A primary reading adds a new candidate, or gives held ones its flag, serial and size,
    // overwriting theirs.
    auto range = candidates_.equal_range(Key{p->FirstSector(), p->sectorsPerCluster});
    if (range.first == range.second) {
      Insert(std::move(p));
      return;
    }
    for (auto it = range.first; it != range.second; ++it) {
      auto& h = *it->second;
      h.flags |= NTFS_BOOT_PRIMARY;
      h.serialNumber = p->serialNumber;
      h.totalSectors = p->totalSectors;
      h.clusterCount = p->clusterCount;
    }
  }
}

void CNTFSSearchController::MatchIndexToFolder(const CNTFSIndexRecordInfo& indx, const CNTFSFolderInfo& folder) {
  // The folder's allocation runs give the LCN of the buffer's VCN; -1 when no run covers it.
  const int64_t lcn = folder.runs.LcnOfVcn(static_cast<int64_t>(indx.vcn));
  if (lcn == -1) return;
  // The buffer's sector less that LCN times the folder's cluster size gives the volume's start.
  auto cand = CandidateFromCluster(static_cast<int64_t>(indx.sector), lcn, folder.sectorsPerCluster, NTFS_INDEX_MATCH);
  if (!cand) return;
  auto range = candidates_.equal_range(Key{cand->FirstSector(), cand->sectorsPerCluster});
  if (range.first == range.second) {
    Insert(std::move(cand));
    return;
  }
  for (auto it = range.first; it != range.second; ++it) {
    it->second->flags |= NTFS_INDEX_MATCH;
    // A held candidate gains the flag and a vote; a new one is inserted with the flag and no vote.
    ++it->second->folderMatchVotes;
  }
}

void CNTFSSearchController::IndexEvidence(uint64_t s, std::span<uint8_t> window) {
  if (!IsIndexRecord(window)) return;
  CNTFSIndexRecordInfo info;
  info.sector = s;
  info.vcn = IndexRecordVcn(window);
  info.logSequenceNumber = IndexRecordLogSequenceNumber(window);
  // The parent reference is masked to its record number.
  info.parent = IndexRecordParentReference(window) & kRecordNumberMask;
  // Buffers of the root folder are left out, as are root folder records in FolderEvidence.
  if (info.parent == kRootFolderRecord) return;
  // Folder records met earlier are matched now; the buffer is stored so that folder records met
  // later can match it.
  auto range = collectors_->folderInfos.equal_range(static_cast<int64_t>(info.parent));
  for (auto it = range.first; it != range.second; ++it) MatchIndexToFolder(info, it->second);
  if (collectors_->indexInfos.size() < kMaxEvidence) collectors_->indexInfos.emplace(info.parent, info);
}

void CNTFSSearchController::FolderEvidence(uint64_t s, std::span<const uint8_t> record) {
  // Only base records describe a folder; extension records are skipped.
  if (RecordIsExtension(record)) return;
  CNTFSFolderInfo folder;
  folder.sector = s;
  folder.logSequenceNumber = RecordLogSequenceNumber(record);
  folder.ownNumber = RecordOwnNumber(record);
  folder.ownNumberKnown = folder.ownNumber >= 0;
  // The folder number comes from the index root's self reference, or the record's own number when
  // there is none.
  folder.folderNumber = IndexRootSelfReference(record);
  if (folder.folderNumber < 0) folder.folderNumber = folder.ownNumber;
  auto alloc = FindAttribute(record, AT_INDEX_ALLOCATION, 0);
  if (!alloc || alloc->Length() == 0 || alloc->IsResident()) return;
  if (!folder.runs.Replace(alloc->MappingPairs())) return;
  // The cluster size is inferred from the allocation's initialized size and its clusters; 0 skips
  // the folder.
  folder.sectorsPerCluster =
      SectorsPerClusterFromSizes(alloc->InitializedSize(), static_cast<uint64_t>(folder.runs.TotalClusters()));
  if (folder.sectorsPerCluster == 0) return;
  if (folder.folderNumber == static_cast<int64_t>(kRootFolderRecord) || folder.folderNumber < 0) return;
  if (collectors_->folderInfos.size() >= kMaxEvidence) return;
  auto it = collectors_->folderInfos.emplace(folder.folderNumber, std::move(folder));
  auto range = collectors_->indexInfos.equal_range(static_cast<uint64_t>(it->first));
  // INDX buffers met earlier for this folder are matched now.
  for (auto i = range.first; i != range.second; ++i) MatchIndexToFolder(i->second, it->second);
}

void CNTFSSearchController::AddRecordPosition(uint64_t s) {
  // Records are two sectors each, and consecutive ones form a run. Worked example: run {1000, 3}
  // covers sectors 1000 to 1005; a record at 1006 makes it {1000, 4}.
  if (!recordRuns_.empty()) {
    auto& last = recordRuns_.back();
    if (last.firstSector + 2 * last.count == s) {
      ++last.count;
      return;
    }
    // The same record seen again (a record cut by a block end is handled
    // after the sectors that follow it).
    if (s >= last.firstSector && s < last.firstSector + 2 * last.count) return;
  }
  // Past kMaxEvidence runs, records that start a new run are not kept and the tree build never
  // rereads them.
  if (recordRuns_.size() >= kMaxEvidence) return;
  recordRuns_.push_back(CNTFSRecordRun{s, 1});
}

bool CNTFSSearchController::FileRecordEvidence(uint64_t s, std::span<uint8_t> window) {
  // True only for a valid record, which is what the block's record count adds up.
  if (window.size() < kRecordSize) return false;
  CNTFSFileRecord rec(window.first(kRecordSize), false);
  // The MFT locator sees every FILE sector, an invalid record as an empty span.
  collectors_->SeeRecord(s, rec.IsValid() ? rec.View() : std::span<const uint8_t>{});
  if (!rec.IsValid()) return false;
  std::span<const uint8_t> view = rec.View();

  // A folder with a non-resident index allocation adds folder evidence and still goes through the
  // checks below.
  if (RecordIsDirectory(view)) {
    auto alloc = FindAttribute(view, AT_INDEX_ALLOCATION, 0);
    if (alloc && !alloc->IsResident()) FolderEvidence(s, view);
  }
  CNTFSMetafileInfo meta;
  // $LogFile, $AttrDef and $UpCase records feed the content matchers and are not kept for the tree
  // build; the info is kept even when its runs are incomplete.
  if (IsMetafileOfValidRecord(view, u"$LogFile")) {
    MakeMetafileInfo(s, view, meta);
    collectors_->LogFileRecord(meta);
    return true;
  }
  if (IsMetafileOfValidRecord(view, u"$AttrDef")) {
    MakeMetafileInfo(s, view, meta);
    if (collectors_->attrDef.records.size() < kMaxEvidence) collectors_->attrDef.records.push_back(std::move(meta));
    return true;
  }
  if (IsMetafileOfValidRecord(view, u"$UpCase")) {
    MakeMetafileInfo(s, view, meta);
    if (collectors_->upCase.records.size() < kMaxEvidence) collectors_->upCase.records.push_back(std::move(meta));
    return true;
  }
  // Extension records are read through their base record's attribute list, not on their own.
  if (RecordIsExtension(view)) return true;
  // Every other record is one the tree build reads again, folders included.
  AddRecordPosition(s);

  // For a result set, a named record with runs leaves a hint: the type its name gives, its first
  // LCN and its sector, matched at the end against carved hits.
  if (resultSet_ != nullptr && collectors_->hints.size() < kMaxEvidence) {
    auto name = FindAttribute(view, AT_FILE_NAME, 0);
    if (name && name->FnNameLength() > 0) {
      CNTFSRunList runs;
      int64_t size = 0;
      if (CollectDataRuns(view, runs, true, &size) && !runs.Empty() && runs.FirstLcn() >= 0) {
        const int type = FileTypeOfName(resultSet_, name->FnName());
        // Only types in 1 to 0xFFFF fit the hint's 16-bit field.
        if (type != kNoFileType && type > 0 && type <= 0xFFFF)
          collectors_->hints.push_back(CNTFSFileHint{static_cast<uint16_t>(type), runs.FirstLcn(), s});
      }
    }
  }
  return true;
}

int CNTFSSearchController::SearchSectors(uint64_t start, uint64_t count, ScanProgress* progress) {
  // A scan that skipped BeginSearch gets its collectors on the first block.
  if (!collectors_) BeginSearch(options_);
  if (device_ == nullptr || count == 0) return 1;
  // The block is read straight after the prefix, so the prefix and the block lie next to each
  // other in buffer_.
  if (buffer_.size() < kPrefixBytes + count * kSector) buffer_.resize(kPrefixBytes + count * kSector);
  uint8_t* block = buffer_.data() + kPrefixBytes;
  // An unreadable block is examined as zeros: never as the previous block's
  // bytes at this block's positions.
  if (!device_->ReadSectors(block, start, count)) std::memset(block, 0, count * kSector);
  ExamineBlock(start, count, block, progress);
  return 1;
}

int CNTFSSearchController::SearchBlock(uint64_t start, uint64_t count, const uint8_t* bytes, ScanProgress* progress) {
  // Without caller bytes, the block is read from the device instead.
  if (bytes == nullptr) return SearchSectors(start, count, progress);
  if (!collectors_) BeginSearch(options_);
  if (device_ == nullptr || count == 0) return 1;
  // Only the block's first sectors are copied, behind the previous block's
  // last ones, for the structures a block end cut; the rest is read in place.
  const uint64_t head = std::min<uint64_t>(count, kPrefixSectors);
  if (buffer_.size() < kPrefixBytes + head * kSector) buffer_.resize(kPrefixBytes + head * kSector);
  // Only the first kPrefixSectors are copied behind the prefix, enough to complete any structure
  // the previous block's end cut.
  std::memcpy(buffer_.data() + kPrefixBytes, bytes, head * kSector);
  ExamineBlock(start, count, bytes, progress);
  return 1;
}

void CNTFSSearchController::ExamineBlock(uint64_t start, uint64_t count, const uint8_t* block, ScanProgress* progress) {
  Collectors& c = *collectors_;
  // The previous block's last sectors, then this block's first ones: where
  // a structure cut by the block end is joined again.
  uint8_t* joined = buffer_.data() + kPrefixBytes;
  // Records get their fixups applied in place (and undone), so they are
  // examined in a copy: the block itself may be shared read-only.
  if (scratch_.size() < kPrefixBytes) scratch_.resize(kPrefixBytes);

  // Counts of this block for the progress counters.
  uint64_t boots = 0, records = 0;
  // Cut structures are joined only when this block starts where the previous one ended.
  const bool contiguous = c.prevEnd == start;

  // Structures cut by the previous block's end, joined with this block's
  // first sectors through the prefix.
  if (contiguous && c.splitFile && count >= 1) {
    // A FILE magic in the previous block's last sector: the record is that sector plus this
    // block's first one, read across the prefix.
    if (FileRecordEvidence(start - 1, std::span<uint8_t>(joined - kSector, kRecordSize))) ++records;
  }
  // Worked example: an INDX with 3 sectors at the previous block's end needs 5 more here; its
  // 8-sector view starts 3 sectors before this block.
  if (contiguous && c.splitIndex > 0 && count >= 8 - c.splitIndex) {
    IndexEvidence(start - c.splitIndex, std::span<uint8_t>(joined - c.splitIndex * kSector, kIndexRecordSize));
  }
  uint64_t logStart = 0;
  if (contiguous && c.splitLogPage > 0 && count >= 8 - c.splitLogPage) {
    std::span<const uint8_t> page(joined - c.splitLogPage * kSector, kLogPageSize);
    if (IsLogRecordPage(page)) {
      for (uint64_t i = 0; i < 8; ++i) c.logFile.sectors.Add(start - c.splitLogPage + i);
      // That page's sectors in this block are already counted, so the RCRD walk below starts after
      // them: a cut of 3 skips the first 5 sectors.
      logStart = 8 - c.splitLogPage;
    }
  }
  // The cut markers are reset here and set again below for this block's own end.
  c.splitFile = false;
  c.splitIndex = 0;
  c.splitLogPage = 0;

  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t s = start + i;
    // The window shows up to 16 sectors, fewer near the block's end, which is how cut structures
    // are found.
    const uint64_t visible = std::min<uint64_t>(16, count - i);
    std::span<const uint8_t> window(block + i * kSector, visible * kSector);
    std::span<const uint8_t> sector(window.data(), kSector);
    if (IsNTFSBootSector(sector)) {
      // Boot sectors are counted for progress even when boot-sector evidence is switched off.
      if (options_.searchBootSectors) BootEvidence(s, sector);
      ++boots;
    } else if (MagicAt(sector, "RSTR") && IsLogRestartPage(window, window.size())) {
      // A restart page is confirmed against its whole window before it counts.
      c.Restart(s);
    } else if (MagicAt(sector, "INDX")) {
      if (visible < 8) {
        // An INDX with fewer than 8 sectors left is joined in the next block; when there are
        // several, only the last one is kept for that.
        c.splitIndex = visible;
      } else {
        // Index and file records are examined in scratch_ because their fixups are applied in
        // place.
        std::memcpy(scratch_.data(), window.data(), window.size());
        IndexEvidence(s, std::span<uint8_t>(scratch_.data(), window.size()));
      }
    }
    // Tested apart from the chain above, so a FILE magic is looked at whatever the sector also
    // matched there.
    if (MagicAt(sector, "FILE")) {
      if (visible == 1) {
        // Only a record whose second sector lies in the next block is joined through the prefix.
        c.splitFile = true;
      } else {
        std::memcpy(scratch_.data(), window.data(), kRecordSize);
        if (FileRecordEvidence(s, std::span<uint8_t>(scratch_.data(), kRecordSize))) ++records;
      }
    } else if (c.groupMft >= 0) {
      // The locator also sees the sectors that hold no record.
      c.SeeRecord(s, {});
    }
    // Content sectors are counted on every sector, whatever else the sector matched.
    if (IsAttrDefSector(sector)) c.attrDef.sectors.Add(s);
    if (IsUpCaseSector(sector)) c.upCase.sectors.Add(s);
  }

  // Record pages of the transaction log.
  for (uint64_t i = logStart; i < count;) {
    // RCRD pages take 8 sectors; a valid page adds all 8 and the walk jumps past it, and a magic
    // with fewer than 8 sectors left is joined in the next block.
    std::span<const uint8_t> sector(block + i * kSector, kSector);
    if (!MagicAt(sector, "RCRD")) {
      ++i;
      continue;
    }
    if (count - i < 8) {
      c.splitLogPage = count - i;
      break;
    }
    if (IsLogRecordPage(std::span<const uint8_t>(block + i * kSector, kLogPageSize))) {
      for (uint64_t k = 0; k < 8; ++k) c.logFile.sectors.Add(start + i + k);
      i += 8;
    } else {
      ++i;
    }
  }

  // The block's last sectors go to the prefix for the next call.
  const uint64_t keep = std::min<uint64_t>(count, kPrefixSectors);
  // memmove, because when SearchSectors read the block into buffer_ its last sectors may overlap
  // the prefix they are moved to.
  std::memmove(buffer_.data() + kPrefixBytes - keep * kSector, block + (count - keep) * kSector, keep * kSector);
  c.prevEnd = start + count;
  c.prevKept = keep;

  if (progress) {
    auto& p = *progress;
    // Each boot sector adds to both counters, and each valid record to the three record counters.
    p[ScanProgress::NTFS_BOOT_SECTORS] += boots;
    p[ScanProgress::NTFS_BOOT_COPIES] += boots;
    p[ScanProgress::NTFS_FILE_RECORDS] += records;
    p[ScanProgress::ENTRIES_FOUND] += records;
    p[ScanProgress::NTFS_BLOCK_RECORDS] += records;
    p[ScanProgress::NTFS_LAST_BLOCK_RECORDS] = records;
  }
}

void CNTFSSearchController::EndEvidence() {
  Collectors& c = *collectors_;
  // The group still open at the end of the scan is flushed like any other.
  c.Flush();
  c.ClearGroup();
  for (auto& [key, cand] : candidates_) {
    // Offsets 8, 20 and 4 are records 4, 10 and 2 of the table at 2 sectors each.
    c.Match(*cand, c.attrDef, 8, &cand->attrDefRecordSector, &cand->attrDefMatches);
    c.Match(*cand, c.upCase, 20, &cand->upCaseRecordSector, &cand->upCaseMatches);
    c.Match(*cand, c.logFile, 4, &cand->logFileRecordSector, &cand->logFileMatches);
    if (cand->mftRecordSector >= 0) {
      // The grouping options apply only to candidates whose $MFT record is known.
      cand->groupByMft = options_.ntfsGroupByMft ? 1 : 0;
      cand->knownMftOnly = options_.ntfsKnownMftOnly ? 1 : 0;
    }
    int64_t score = 0;
    for (uint32_t f :
         {NTFS_BOOT_PRIMARY, NTFS_BOOT_BACKUP, NTFS_MFT_ALONE, NTFS_MFT_MIRROR, NTFS_LOG_RESTART1, NTFS_LOG_RESTART2})
      if (cand->flags & f) score += 10;
    if (cand->flags & NTFS_MFT_CONFIRMED) score += 30;
    // Integer division makes these all or nothing: 256 matched $UpCase sectors give 10 and 255
    // give 0; likewise 10,000 log sectors and all 5 $AttrDef sectors.
    score += std::min<int64_t>(10, (cand->upCaseMatches / 256) * 10);
    score += std::min<int64_t>(10, (cand->logFileMatches / 10000) * 10);
    score += std::min<int64_t>(10, (cand->attrDefMatches / 5) * 10);
    cand->structureScore = static_cast<uint64_t>(std::max<int64_t>(score, 0));
  }

  const size_t held = candidates_.size();
  size_t position = 0;
  for (auto it = candidates_.begin(); it != candidates_.end(); ++position) {
    auto& cand = *it->second;
    // With at most 1000 held, all stay; otherwise the first 1000 in key order, and after them only
    // those with a score above 10.
    const bool keep = held <= kMaxCandidatesKept || position < kMaxCandidatesKept || cand.structureScore > 10;
    if (!keep) {
      it = candidates_.erase(it);
      continue;
    }
    // The reported start is the candidate's first sector.
    cand.partitionStartSector = cand.FirstSector();
    if (resultSet_ != nullptr) {
      for (const auto& h : c.hints) {
        // Worked example: a hint of a record inside the candidate, at LCN 50 with start 1000 and 8
        // sectors per cluster, counts when the carved hit at sector 1400 has the hint's type.
        if (h.recordSector < cand.FirstSector() || h.recordSector - cand.FirstSector() >= cand.totalSectors) continue;
        uint64_t sector;
        if (!ClusterToSector(cand.FirstSector(), static_cast<uint64_t>(h.lcn), cand.sectorsPerCluster, &sector)) continue;
        if (resultSet_->HitTypeAt(sector) == h.type) ++cand.filesMatchCount;
      }
    }
    ++it;
  }
  // With 50 or more candidates, those backed only by an index match, with no matched file and no
  // vote, are removed.
  if (candidates_.size() >= 50) {
    std::erase_if(candidates_, [](const auto& e) {
      const auto& cand = *e.second;
      return cand.flags == NTFS_INDEX_MATCH && cand.filesMatchCount == 0 && cand.folderMatchVotes == 0;
    });
  }
}

void CNTFSSearchController::EndSearch() {
  if (!collectors_) return;
  // Candidates, MFT infos and record runs stay for CollectResults and BuildTree; only pass state
  // and the buffer are freed.
  EndEvidence();
  LogTextA2("EndSearch: %zu NTFS candidates, %zu MFT, %zu record runs", candidates_.size(), mftInfos_.size(),
            recordRuns_.size());
  collectors_.reset();
  buffer_.clear();
  buffer_.shrink_to_fit();
}

void CNTFSSearchController::CollectResults(PartitionInfoList& list) {
  // The candidates move to the list, and the map is left empty.
  for (auto& [key, cand] : candidates_) list.push_back(std::move(cand));
  candidates_.clear();
}

// ---------------------------------------------------------------------------
// Tree building

namespace {

struct QueuedRecord {
  CCommonFileRecordInfo info;
  // The MFT instance the record belongs to, or -1 for a loose record.
  int target = -1;  // instance index, -1 for records of no instance
};

int CompareRuns(const IDataRunList* a, const IDataRunList* b) {
  // A null list sorts before a non-null one; two nulls are equal.
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  const auto& ra = a->Runs();
  const auto& rb = b->Runs();
  for (size_t i = 0; i < ra.size() && i < rb.size(); ++i) {
    if (ra[i].start != rb[i].start) return ra[i].start < rb[i].start ? -1 : 1;
    if (ra[i].length != rb[i].length) return ra[i].length < rb[i].length ? -1 : 1;
  }
  // With an equal common part, the shorter list sorts first.
  return (ra.size() > rb.size()) - (ra.size() < rb.size());
}

// Order of the duplicate check: number, name, parent, folders first, runs.
int CompareKeys(const CCommonFileRecordInfo& a, const CCommonFileRecordInfo& b, bool withRuns) {
  // Used both to sort the queue and to find equal neighbours, so equal records end up next to each
  // other.
  if (a.recordNumber != b.recordNumber) return a.recordNumber < b.recordNumber ? -1 : 1;
  const std::u16string_view na = ::NameOf(*a.properties), nb = ::NameOf(*b.properties);
  if (na != nb) return na < nb ? -1 : 1;
  if (a.parent != b.parent) return a.parent < b.parent ? -1 : 1;
  if (a.isDirectory != b.isDirectory) return a.isDirectory ? -1 : 1;
  if (!withRuns) return 0;
  return CompareRuns(a.properties->GetDataRunList(), b.properties->GetDataRunList());
}

}  // namespace

void CNTFSSearchController::CollectPartitionRecords(CSearchedNTFSPartitionInfo& info, IStorageDev* device,
                                                    std::vector<std::unique_ptr<CNTFSMftInstance>>& instances,
                                                    std::vector<CCommonFileRecordInfo>& loose,
                                                    std::vector<CClusterExtent>& extents,
                                                    std::vector<std::vector<CNTFSFolderIndex>>& folders,
                                                    IDIRBuildCallback* callback) {
  // Rereads only the record runs the scan saw, clipped to the partition and the device. Each valid
  // base record gets properties and an MFT instance whose runs hold its cluster, then duplicates
  // are dropped and each record goes to its instance or to the loose list.
  const uint64_t start = info.FirstSector();
  // The end saturates instead of wrapping.
  const uint64_t end = info.totalSectors > UINT64_MAX - start ? UINT64_MAX : start + info.totalSectors;
  const uint32_t spc = info.sectorsPerCluster;
  const uint64_t deviceSectors = device->GetSectorCount();

  // The stretches of the record runs inside the partition.
  std::vector<std::pair<uint64_t, uint64_t>> stretches;
  for (const auto& run : recordRuns_) {
    uint64_t a = std::max(run.firstSector, start);
    const uint64_t runEnd = run.firstSector + 2 * run.count;
    const uint64_t b = std::min({runEnd, end, deviceSectors});
    // Worked example: a run {1000, 150} covers 1000 to 1299; with the partition from 1100 that is
    // 200 sectors, read as stretches of 128 and 72.
    for (; a < b; a += kStretchSectors) stretches.emplace_back(a, std::min(kStretchSectors, b - a));
  }
  // The step counts stretches, so progress moves once per stretch.
  callback->BeginStep(callback->LoadText(kTextGetProperties), static_cast<int64_t>(stretches.size()));

  std::vector<QueuedRecord> queue;
  std::vector<uint8_t> buf(kStretchSectors * kSector);
  for (const auto& [first, n] : stretches) {
    // An unreadable stretch is skipped but still counted as a step.
    if (device->ReadSectors(buf.data(), first, n)) {
      for (uint64_t o = 0; o < n; ++o) {
        // The window holds two sectors, or the single one left at a stretch's end.
        std::span<const uint8_t> window(buf.data() + o * kSector, std::min<uint64_t>(n - o, 2) * kSector);
        if (!MagicAt(window, "FILE")) continue;
        const uint64_t x = first + o;
        // The set starts without extensions; it is rebuilt once the attribute list is resolved.
        auto set = std::make_unique<CNTFSRecordSet>(window, x, device, nullptr);
        if (!set->IsValid()) continue;
        std::span<const uint8_t> base = set->Base();
        if (RecordIsExtension(base)) continue;

        // The MFT that holds this record.
        int target = -1;
        if (info.groupByMft) {
          // Worked example: a record 8000 sectors into a partition at 8 sectors per cluster lies
          // at cluster 1000, and the first instance whose MFT runs contain it is the target.
          const int64_t cluster = static_cast<int64_t>((x - start) / spc);
          for (size_t k = 0; k < instances.size(); ++k)
            if (instances[k]->info->runs.ContainsLcn(cluster)) {
              target = static_cast<int>(k);
              break;
            }
        }
        // With known-MFT-only, records outside every instance are dropped.
        if (info.knownMftOnly && target < 0) continue;

        CCommonFileRecordInfo rec;
        rec.isDirectory = RecordIsDirectory(base);
        rec.sector = x;
        rec.recordNumber = RecordOwnNumber(base);
        rec.parent = ParentFromNames(base);
        const CNTFSMftInfo* mft = target >= 0 ? instances[static_cast<size_t>(target)]->info : nullptr;
        // Inside an instance, the record number comes from the record's place in the table instead
        // of its header.
        if (mft) rec.recordNumber = RecordNumberFromSector(x, start, spc, mft->runs);
        if (IsSystemMetafileOfValidRecord(base)) {
          // A metafile gets no node, yet its clusters are the volume's own.
          CollectAttributeExtents(*set, true, extents);
          continue;
        }
        std::unique_ptr<ExtensionRefList> refs;
        if (mft && FindAttribute(base, AT_ATTRIBUTE_LIST, 0)) {
          // The list is resolved only through an instance's MFT runs, and from the window, which
          // is still the on-disk form, not the set's fixed-up copy.
          refs = std::make_unique<ExtensionRefList>(ReadAttributeList(window, x, start, spc, device, &mft->runs));
          // The set is rebuilt only when the list names records it can place; the references still
          // go to MakeProperties, which keeps them only when the list is not empty.
          if (!refs->empty()) set = std::make_unique<CNTFSRecordSet>(window, x, device, refs.get());
          // A metafile whose name moved into an extension record stays out
          // like the others.
          if (NameMayBeInExtension(set->Base()) && MetafileNumberOfSet(*set) != -1) continue;
        }
        int64_t nameParent = -1;
        auto props = MakeProperties(*set, x, &nameParent, std::move(refs));
        if (!props) continue;
        IDataRunList* list = props->GetDataRunList();
        // A negative size with non-resident runs is replaced by their bytes: 3 clusters at 8
        // sectors per cluster give 3 × 8 × kSector.
        if (props->GetSignedSize() < 0 && list && !list->IsResident() && list->GetRunCount() > 0)
          props->SetSize(static_cast<int64_t>(list->GetClusterCount() * spc * kSector));
        // Records of files too large to be resident yet without runs are
        // remnants, not files.
        if (props->GetSignedSize() < 0 || !(rec.isDirectory || list != nullptr || props->GetSignedSize() <= 900))
          continue;
        // The parent that MakeProperties gives is used only when the names gave none.
        if (rec.parent < 0) rec.parent = nameParent;
        // Named streams, folder indexes and the like are in use as much as
        // the file's data: nothing is to be carved out of them.
        CollectAttributeExtents(*set, false, extents);
        // Folder indexes are kept only for records of an instance, per instance.
        if (rec.isDirectory && target >= 0)
          CollectFolderIndex(*set, rec.recordNumber, folders[static_cast<size_t>(target)]);
        rec.properties = std::move(props);
        queue.push_back(QueuedRecord{std::move(rec), target});
      }
    }
    // Cancelling stops the reading, but the records queued so far are still sorted and placed.
    if (callback->StepForward(1) == -1) break;
  }

  // One copy of each record: the same record met twice (a stale copy, a
  // mirror) is kept once, however far apart the copies lay.
  std::stable_sort(queue.begin(), queue.end(),
                   [](const QueuedRecord& a, const QueuedRecord& b) { return CompareKeys(a.info, b.info, true) < 0; });
  // drop[i] marks a record whose copy at i + 1 is kept.
  std::vector<bool> drop(queue.size(), false);
  for (size_t i = 0; i + 1 < queue.size(); ++i) {
    const auto& a = queue[i].info;
    const auto& b = queue[i + 1].info;
    // Resident data names its own record's sector: two copies of a record
    // differ there, and only there, when number, name, parent and size agree.
    const auto resident = [](const CCommonFileRecordInfo& r) {
      const IDataRunList* l = r.properties->GetDataRunList();
      return l != nullptr && l->IsResident();
    };
    const bool sameSize = a.properties->GetSize() == b.properties->GetSize();
    // Copies are equal when all keys agree including runs, or when all but runs agree with the
    // same size that is zero or held resident in both.
    if (CompareKeys(a, b, true) == 0 ||
        (CompareKeys(a, b, false) == 0 && sameSize && (a.properties->GetSize() == 0 || (resident(a) && resident(b))))) {
      // The copy inside a master file table is the one kept: a loose copy
      // (the mirror of a volume whose clusters hold many records) would put
      // the file under LostFiles.
      if (queue[i].target >= 0 && queue[i + 1].target < 0) std::swap(queue[i], queue[i + 1]);
      drop[i] = true;
    }
  }
  for (size_t i = 0; i < queue.size(); ++i) {
    if (drop[i]) continue;
    // Each kept record goes to its instance's list or to the loose list.
    if (queue[i].target >= 0) {
      instances[static_cast<size_t>(queue[i].target)]->records.push_back(std::move(queue[i].info));
    } else {
      loose.push_back(std::move(queue[i].info));
    }
  }
}

CFileNode* CNTFSSearchController::BuildTree(CSearchedPartitionInfo* base, IStorageDev* device, int index,
                                            const std::vector<int>* includeTypes, const std::vector<int>* excludeTypes,
                                            IDIRBuildCallback* callback) {
  auto* info = dynamic_cast<CSearchedNTFSPartitionInfo*>(base);
  // Other partition types, no device or a zero cluster size give no tree.
  if (info == nullptr || device == nullptr || info->sectorsPerCluster == 0) return nullptr;
  CSilentBuildCallback silent;
  // Without a callback the build runs silently.
  if (callback == nullptr) callback = &silent;
  const uint64_t start = info->FirstSector();
  const uint32_t spc = info->sectorsPerCluster;

  std::vector<std::unique_ptr<CNTFSMftInstance>> instances;
  for (const auto& mft : mftInfos_) {
    const int64_t first = mft->runs.FirstLcn();
    uint64_t at, last;
    // A table belongs to this candidate only when its first cluster, under this start and cluster
    // size, lands exactly on its record's sector.
    if (first < 0 || !ClusterToSector(start, static_cast<uint64_t>(first), spc, &at) || at != mft->sector) continue;
    const int64_t lastLcn = mft->runs.LastLcn();
    // Its last cluster must also lie inside the candidate; the multiplication is checked for
    // overflow.
    if (lastLcn < 0 || __builtin_mul_overflow(static_cast<uint64_t>(lastLcn), spc, &last) || last >= info->totalSectors)
      continue;
    instances.push_back(std::make_unique<CNTFSMftInstance>(mft.get()));
  }

  std::vector<CCommonFileRecordInfo> loose;
  std::vector<CClusterExtent> extents;
  std::vector<std::vector<CNTFSFolderIndex>> folders(instances.size());
  CollectPartitionRecords(*info, device, instances, loose, extents, folders, callback);
  // Names that only the folders' indexes still hold join the records of
  // their master file table.
  const uint64_t end = std::min(info->totalSectors > UINT64_MAX - start ? UINT64_MAX : start + info->totalSectors,
                                device->GetSectorCount());
  if (end > start) {
    const CNTFSVolumePlace place{device, start, end - 1, spc, kRecordSectors};
    for (size_t k = 0; k < instances.size(); ++k)
      if (!AddIndexOnlyNames(place, *instances[k], folders[k], callback)) return nullptr;
  }
  size_t total = loose.size();
  for (const auto& inst : instances) total += inst->records.size();
  // The build step counts every record, loose and instance records together.
  callback->BeginStep(callback->LoadText(kTextBuildingTree), static_cast<int64_t>(total));
  for (auto& inst : instances) BuildInstanceTree(*inst, start, spc, callback);

  std::u16string label;
  if (info->mftRecordSector >= 0) {
    std::vector<uint8_t> rec(kRecordSize);
    // $Volume is record 3, 6 sectors after the $MFT record; its name becomes the label when it can
    // be read.
    if (device->ReadSectors(rec.data(), static_cast<uint64_t>(info->mftRecordSector) + 6, kRecordSectors))
      VolumeLabelFromRecord(rec, label);
  }

  // The root takes ownership of the released properties.
  auto* root = new CFileSystemNode(MakeRootProperties(index).release(), nullptr);
  root->SetLocation(start, static_cast<int>(spc));
  root->SetFileSystemType(FS_NTFS);
  // The label is shown only when it has 1 to 64 code units.
  if (!label.empty() && label.size() <= 64) root->SetDisplayName(label);

  for (auto& inst : instances) {
    std::vector<CFileNode*> top;
    for (CFileNode* c = inst->folder->FirstChild(); c; c = c->NextSibling()) top.push_back(c);
    // Each top-level node is detached from its instance's folder before it is added to the root.
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
      inst->folder->RemoveChild(*it);
      root->AddChild(*it);
    }
  }
  instances.clear();
  // Loose records are placed under the root after the instances' trees.
  ArrangeOrphans(loose, root, callback);

  // The raw-files branch needs a result set and a build that was not cancelled.
  if (resultSet_ != nullptr && callback->Poll() != -1) {
    const uint64_t clusters =
        info->clusterCount > 0 ? static_cast<uint64_t>(info->clusterCount) : info->totalSectors / spc;
    // Volumes with more clusters than kMaxClusterMapBits get no branch, for the map's memory.
    if (clusters <= kMaxClusterMapBits) {
      std::vector<bool> bits(clusters, false);
      // The extents make clusters of metafiles, named streams and indexes count as used, so no
      // carved file is taken from them.
      auto map = BuildClusterUseMap(root, &bits, clusters, std::move(extents));
      if (map) {
        if (CFileNode* branch = resultSet_->BuildRawFilesBranch(device, map.get(), callback, includeTypes, excludeTypes))
          root->AddChild(branch);
      }
    }
  }

  // A root with no children is deleted and no tree is returned.
  if (root->FirstChild() == nullptr) {
    DeleteTree(root);
    return nullptr;
  }
  return root;
}

}  // namespace ntfs
