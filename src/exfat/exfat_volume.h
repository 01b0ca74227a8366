// An exFAT volume opened read-only in memory: its boot sector, FAT lookups,
// the allocation bitmap, the up-case table, the label, and the folders read
// so far as a tree of entry sets.
//
// Only what undeleting needs is kept: deleted entry sets (files and folders)
// and live folders. Live files are passed over as their entries are read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "exfat/exfat_layout.h"
#include "storage/storage_dev.h"

namespace exfat {

// Results of Mount and ReadFolder.
inline constexpr int kOk = 0;
inline constexpr int kErrStructure = -5;  // a structure failed its test, or the boot sector could not be read
inline constexpr int kErrNoMemory = -12;

// Node flags.
inline constexpr uint32_t kNodeFolder = 0x10;               // the entry's directory attribute
inline constexpr uint32_t kNodeContiguous = 0x10000;        // data is one run, no FAT chain
inline constexpr uint32_t kNodeRead = 0x20000;              // the folder's entries have been read
inline constexpr uint32_t kNodeDeleted = 0x100000;          // deleted, or inside a deleted folder
inline constexpr uint32_t kNodeOwnEntryDeleted = 0x200000;  // its own entry set is marked deleted

// The first cluster of a folder made up by the reader ("LOST DIR").
inline constexpr uint32_t kNoFolderCluster = 0xFFFFFFFF;

// One stored timestamp: DOS time and date, the 10-ms refinement and the
// UTC-offset byte (bit 7 set when the offset is known).
struct Timestamp {
  uint16_t time = 0;
  uint16_t date = 0;
  uint8_t tenMs = 0;
  uint8_t utcOffset = 0;
};

// One entry set taken from a folder (or the root).
struct Node {
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;  // in the order their entries stand on disk
  uint32_t entryCluster = 0;                    // where the file entry stands
  uint32_t entryOffset = 0;                     // byte offset within that cluster
  uint32_t firstCluster = 0;
  uint32_t flags = 0;
  uint64_t size = 0;
  uint64_t validDataLength = 0;
  uint16_t attributes = 0;
  uint8_t nameLength = 0;  // from the stream extension; 0 when none was seen
  Timestamp created, modified, accessed;
  std::u16string name;  // at most kMaxNameLength units

  bool IsFolder() const { return (flags & kNodeFolder) != 0; }
  bool IsDeleted() const { return (flags & kNodeDeleted) != 0; }
  bool IsContiguous() const { return (flags & kNodeContiguous) != 0; }
};

// Reads byte ranges of a device in 512-byte sectors. Small unaligned reads
// (entries, FAT entries) go through an 8-sector read-ahead buffer. Sectors
// that cannot be read come back as zeros.
class SectorByteReader {
 public:
  explicit SectorByteReader(IStorageDev& device) : device_(device) {}
  // False when some sector of the range could not be read (it reads as zeros).
  bool Read(uint64_t position, void* destination, size_t length);
  // Asked of the device once: some devices answer it with system calls.
  uint64_t DeviceSectors() {
    if (!sectorsKnown_) {
      sectors_ = device_.GetSectorCount();
      sectorsKnown_ = true;
    }
    return sectors_;
  }

 private:
  static constexpr uint64_t kAheadSectors = 8;
  bool ReadDirect(uint64_t sector, uint8_t* destination, uint64_t count);
  bool ReadThroughAhead(uint64_t position, uint8_t* destination, size_t length);

  IStorageDev& device_;
  std::array<uint8_t, kAheadSectors * kSectorSize> ahead_{};
  uint64_t aheadFirst_ = 0;
  uint64_t aheadCount_ = 0;  // sectors held; 0 when empty
  uint64_t sectors_ = 0;
  bool sectorsKnown_ = false;
};

// The boot sector a volume is read by: the main boot region's when it
// passes the reader's test and its checksum holds, else the backup region's
// on the same terms (formatting writes both; a damaged main region leaves
// the backup to go by).
// When neither holds, the main boot sector without its checksum if
// `need_checksum` is false, else nothing. `from_backup`, when given, says
// whether the backup region's was chosen.
std::optional<BootSector> ChooseBootRegion(SectorByteReader& reader, bool need_checksum, bool* from_backup = nullptr);

// The mount context. One per build, used on one thread.
class CExfatVolume {
 public:
  explicit CExfatVolume(IStorageDev& device);
  ~CExfatVolume();
  CExfatVolume(const CExfatVolume&) = delete;
  CExfatVolume& operator=(const CExfatVolume&) = delete;

  // Takes the boot region to go by (ChooseBootRegion), then reads the root folder.
  // kOk with the number of folders found in the root, or an error.
  int Mount(int* root_subfolders);
  // Reads a folder's entries once and hangs the entry sets it keeps below
  // it. On an error the folder keeps no children. `subfolders` (may be null)
  // gets the number of folders found.
  int ReadFolder(Node& folder, int* subfolders);
  // Frees the node tree, the bitmap, the up-case table and the buffers.
  void Unmount();

  // After the walk from the root: entry sets that stand in clusters the
  // allocation bitmap marks free and no folder of the walk read. A deleted
  // folder's chain is often cleared, so the walk reads its first cluster
  // only; the rest of its entries lie in later free clusters, between
  // whatever was written while it grew. A set is taken only when its
  // checksum holds. Sets in the free clusters that follow a deleted
  // folder's last known cluster (clusters in use passed over) join that
  // folder, sets in the first cluster of a folder found this way join that
  // one, and the rest go into a folder named `lost_name` added to the root.
  // Runs only when the walk kept a deleted folder: without one, a free
  // cluster's entry sets are more likely the content of a deleted file (an
  // image of another volume) than lost folder data.
  //
  // Every free cluster is read once, in runs; `step` is called after each
  // read and ends the pass when it answers false (the pass then answers
  // false). SweepSteps tells beforehand how many reads there will be.
  uint64_t SweepSteps();
  bool SweepFreeClusters(const std::u16string& lost_name, const std::function<bool()>& step);

  const BootSector& Boot() const { return boot_; }
  Node* Root() { return root_.get(); }
  const std::u16string& Label() const { return label_; }
  const AllocationBitmap& Bitmap() const { return bitmap_; }
  const UpcaseTable& Upcase() const { return upcase_; }
  uint64_t DeviceSectors() { return reader_.DeviceSectors(); }

  // FAT entry `cluster`; kClusterEnd for clusters outside the heap or the FAT.
  uint32_t GetFatEntry(uint32_t cluster);

  // The label entry of the root folder, without the checks a mount makes
  // beyond recognising the boot sector (the drive listing's view).
  bool FindLabel(std::u16string* label);

 private:
  struct EntrySet;  // the set being assembled while a folder is read
  bool LoadBoot(bool verify_checksum);
  // Clusters in the FAT chain from `first`, at most the cluster count and
  // no more than the largest folder holds.
  uint64_t ChainClusters(uint32_t first);
  // Calls visit(cluster, byte offset in cluster, 32-byte entry) for every
  // entry of a folder's data until it answers false.
  template <class Visit>
  void WalkFolder(uint32_t first, uint64_t size, bool contiguous, bool stop_at_used, bool track_visited, Visit&& visit);
  int ProcessEntry(Node& folder, bool is_root, uint32_t cluster, uint32_t offset, const uint8_t* entry, EntrySet& set,
                   std::vector<std::unique_ptr<Node>>& found, int& subfolders);
  int TakeBitmap(const uint8_t* entry);
  int TakeUpcase(const uint8_t* entry);
  int TakeLabel(const uint8_t* entry);
  // Reads `length` bytes of a FAT-chained stream starting at `first`.
  std::vector<uint8_t> ReadChain(uint32_t first, uint64_t length);

  SectorByteReader reader_;
  BootSector boot_;
  std::unique_ptr<Node> root_;
  std::u16string label_;
  AllocationBitmap bitmap_;
  UpcaseTable upcase_;
  std::vector<uint8_t> chunk_;  // one piece of a folder cluster
  // Free clusters a sweep may read: inside the bitmap and the device, in
  // no folder read so far. End is one past the last heap cluster to look at.
  bool IsSweepCandidate(uint32_t cluster) const;
  // The next run of free clusters the sweep reads at once, from `c` on
  // (`c` moves past it); false once none is left before `end`.
  bool NextSweepRun(uint32_t& c, uint32_t end, uint32_t& run_start) const;
  uint32_t SweepEnd();
  bool SweepWanted() const;
  // The passes of SweepFreeClusters: a folder's entry set found in a free
  // cluster, clusters read as one folder's data, and the free clusters kept
  // by cluster number.
  struct SweepFolderSet;
  struct SweepGroup;
  using KeptClusters = std::map<uint32_t, std::vector<uint8_t>>;
  // Pass one: every free cluster read once; those in which a checked set
  // starts are kept (up to a cap), and the folder sets among them noted.
  // False when `step` ended the pass.
  bool ReadFreeClusters(const std::function<bool()>& step, KeptClusters& kept,
                        std::vector<SweepFolderSet>& folder_sets);
  // Pass two: the kept clusters shared out among the deleted folders of the
  // walk and the folders found in `starts` (first cluster -> clusters its
  // size gives it); what none takes goes to `lost`.
  void GroupKeptClusters(const KeptClusters& kept, const std::map<uint32_t, uint64_t>& starts,
                         std::vector<SweepGroup>& groups, SweepGroup& lost);
  // The checked entry sets of one group's clusters, read as one folder's data.
  void ParseSweepGroup(SweepGroup& group, const KeptClusters& kept);
  // Hangs each group's sets under its folder, the rest under a `lost_name`
  // folder added to the root when it has any.
  void AdoptSweptSets(std::vector<SweepGroup>& groups, SweepGroup& lost, const std::map<uint32_t, uint64_t>& starts,
                      const std::u16string& lost_name);

  // Every directory cluster read so far: a cluster is read once, so chains
  // that loop and folders that point at an ancestor end. The value is the
  // deleted folder that was read there (deleted folders stay in the tree
  // to the end), null for the others.
  std::unordered_map<uint32_t, Node*> visited_;
  Node* reading_ = nullptr;  // the folder ReadFolder is reading
};

// The label of the exFAT volume at sector 0 of `device`, from the root
// folder's label entry. False when the volume is not exFAT or has no valid
// label entry.
bool ReadExfatVolumeLabel(IStorageDev& device, std::u16string* label);

}  // namespace exfat
