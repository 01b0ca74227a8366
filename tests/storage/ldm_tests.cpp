// The database of dynamic disks: records made by hand for the damage cases,
// and the disk images Windows Server 2003 R2 and 2008 R2 made (MBR and GPT
// dynamic disks; simple, spanned, striped, mirrored and RAID-5 volumes, each
// NTFS holding test.txt) from the shared test-data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/text.h"
#include "core/file_systems.h"
#include "core/operations.h"
#include "model/file_properties.h"
#include "model/silent_callbacks.h"
#include "platform/system.h"
#include "storage/disk_dev.h"
#include "storage/drive_list.h"
#include "storage/dynamic_volumes.h"
#include "storage/ldm_database.h"
#include "storage/memory_dev.h"
#include "storage/partition_table.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

// --- records by hand ---

// One database entry: VBLK header and a 112-byte fragment.
std::vector<uint8_t> Entry(uint32_t group, uint16_t number, uint16_t count, const std::vector<uint8_t>& fragment,
                           uint32_t sequence = 1) {
  std::vector<uint8_t> e(ldm::kEntrySize);
  std::memcpy(e.data(), "VBLK", 4);
  bytes::PutBe32(e.data() + 4, sequence);
  bytes::PutBe32(e.data() + 8, group);
  e[12] = uint8_t(number >> 8);
  e[13] = uint8_t(number);
  e[14] = uint8_t(count >> 8);
  e[15] = uint8_t(count);
  std::copy_n(fragment.begin(), std::min(fragment.size(), ldm::kFragmentSize), e.begin() + ldm::kEntryHeaderSize);
  return e;
}

// A record: its header (flags, type, size of the fields) and fields.
std::vector<uint8_t> Record(uint8_t type, uint8_t flags, const std::vector<uint8_t>& fields, int size = -1) {
  std::vector<uint8_t> r = {0, 0, flags, type, 0, 0, 0, 0};
  bytes::PutBe32(r.data() + 4, size < 0 ? static_cast<uint32_t>(fields.size()) : static_cast<uint32_t>(size));
  r.insert(r.end(), fields.begin(), fields.end());
  return r;
}

std::vector<uint8_t> DiskFields(uint8_t id, const std::string& name, const std::string& guid) {
  std::vector<uint8_t> f = {1, id, static_cast<uint8_t>(name.size())};
  f.insert(f.end(), name.begin(), name.end());
  f.push_back(static_cast<uint8_t>(guid.size()));
  f.insert(f.end(), guid.begin(), guid.end());
  return f;
}

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::string kLongGuid = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(LdmDatabase, RecordsSpreadOverEntriesAreRebuiltOnlyWhenWhole) {
  // A disk record with a long name takes two entries.
  const std::string name(100, 'D');
  const auto rec = Record(ldm::kTypeDisk, 0, DiskFields(7, name, kLongGuid));
  ASSERT_GT(rec.size(), ldm::kFragmentSize);
  const std::vector<uint8_t> first(rec.begin(), rec.begin() + ldm::kFragmentSize);
  const std::vector<uint8_t> second(rec.begin() + ldm::kFragmentSize, rec.end());

  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> entries;
    size_t disks;
  } cases[] = {
      {"in order", {Entry(5, 0, 2, first), Entry(5, 1, 2, second)}, 1},
      {"second written first", {Entry(5, 1, 2, second), Entry(5, 0, 2, first)}, 1},
      {"second missing", {Entry(5, 0, 2, first)}, 0},
      {"counts disagree", {Entry(5, 0, 2, first), Entry(5, 1, 3, second)}, 0},
      {"number beyond count", {Entry(5, 0, 2, first), Entry(5, 2, 2, second)}, 0},
      {"free entries only", {Entry(5, 0, 0, first), Entry(5, 1, 0, second)}, 0},
      {"too many fragments", {Entry(5, 0, ldm::kMaxFragments + 1, first)}, 0},
  };
  for (const auto& c : cases) {
    const auto db = ldm::ParseDatabase(Join(c.entries));
    ASSERT_EQ(db.disks.size(), c.disks) << c.what;
    if (c.disks) {
      EXPECT_EQ(db.disks[0].id, 7u);
      EXPECT_EQ(db.disks[0].name, name);
      EXPECT_EQ(db.disks[0].diskId, kLongGuid);
    }
  }
}

TEST(LdmDatabase, FieldsRunningPastTheRecordDropIt) {
  const auto good = DiskFields(7, "Disk1", "d17c2c04-6afc-46c3-84b7-cdc2f3956c5c");
  struct Case {
    const char* what;
    std::vector<uint8_t> record;
    bool kept;
  } cases[] = {
      {"whole", Record(ldm::kTypeDisk, 0, good), true},
      // The size field claims fewer bytes than the fields take.
      {"size cuts the text", Record(ldm::kTypeDisk, 0, good, 10), false},
      // A size far beyond the record is cut at the joined fragments.
      {"size beyond the entry", Record(ldm::kTypeDisk, 0, good, 0x7FFFFFFF), true},
      {"text length past the end", Record(ldm::kTypeDisk, 0, {1, 7, 5, 'D', 'i', 's', 'k', '1', 200, 'x'}), false},
      {"number of length 0", Record(ldm::kTypeDisk, 0, {0, 5, 'D', 'i', 's', 'k', '1', 1, 'x'}), false},
      {"number longer than 64 bits", Record(ldm::kTypeDisk, 0, {9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 'D', 1, 'x'}), false},
      {"other record types pass", Record(0x35, 0, {0xFF}), false},
  };
  for (const auto& c : cases) {
    auto rec = c.record;
    rec.resize(ldm::kFragmentSize);
    ldm::Database db;
    ldm::ParseRecord(rec, db);
    EXPECT_EQ(db.disks.size(), c.kept ? 1u : 0u) << c.what;
  }
}

// The volume manager's path of a volume GUID: the bytes in the order the
// record keeps them; none for a record without a GUID.
TEST(LdmDatabase, VolumeGuidPathKeepsTheStoredOrder) {
  std::array<uint8_t, 16> guid{};
  EXPECT_EQ(ldm::VolumeGuidPath(guid), "");
  for (size_t i = 0; i < guid.size(); ++i) guid[i] = static_cast<uint8_t>(i + 1);
  guid[15] = 0xAB;
  EXPECT_EQ(ldm::VolumeGuidPath(guid), "\\\\?\\Volume{01020304-0506-0708-090a-0b0c0d0e0fab}\\");
}

TEST(LdmDatabase, PrivateHeaderNeedsMagicIdentifierAndDatabase) {
  std::vector<uint8_t> sector(kSectorSize);
  std::memcpy(sector.data(), "PRIVHEAD", 8);
  const std::string id = "d17c2c04-6afc-46c3-84b7-cdc2f3956c5c";
  std::memcpy(sector.data() + ldm::kOffDiskId, id.data(), id.size());
  std::memcpy(sector.data() + ldm::kOffDiskGroupName, "Group-Dg0", 9);
  auto put64 = [&](size_t off, uint64_t v) {
    for (int i = 0; i < 8; ++i) sector[off + i] = uint8_t(v >> (56 - 8 * i));
  };
  put64(ldm::kOffLogicalDiskStart, 63);
  put64(ldm::kOffConfigStart, 100352);
  auto h = ldm::ParsePrivateHeader(sector);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->diskId, id);
  EXPECT_EQ(h->diskGroupName, "Group-Dg0");
  EXPECT_EQ(h->logicalDiskStart, 63u);
  EXPECT_EQ(h->configStart, 100352u);

  auto broken = sector;
  broken[0] = 'X';
  EXPECT_FALSE(ldm::ParsePrivateHeader(broken));
  broken = sector;
  put64(ldm::kOffConfigStart, 0);
  EXPECT_FALSE(ldm::ParsePrivateHeader(sector));
  EXPECT_FALSE(ldm::ParsePrivateHeader(std::span<const uint8_t>(broken).first(100)));
}

// A dynamic disk made in memory: MBR with one 0x42 entry, the private header
// at sector 6 and the database in the last 2048 sectors, records added one
// entry each.
class HandMadeDisk {
 public:
  static constexpr uint64_t kSectors = 8192;
  static constexpr uint64_t kConfigStart = kSectors - 2048;
  static constexpr uint64_t kLogicalStart = 63;

  explicit HandMadeDisk(const std::string& diskId) : dev_(kSectors) {
    uint8_t* mbr = dev_.SectorData(0);
    mbr[446 + 4] = 0x42;
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    uint8_t* h = dev_.SectorData(6);
    std::memcpy(h, "PRIVHEAD", 8);
    std::memcpy(h + ldm::kOffDiskId, diskId.data(), diskId.size());
    std::memcpy(h + ldm::kOffDiskGroupId, "group-guid", 10);
    std::memcpy(h + ldm::kOffDiskGroupName, "Hand-Dg0", 8);
    PutBe64(h + ldm::kOffLogicalDiskStart, kLogicalStart);
    PutBe64(h + ldm::kOffConfigStart, kConfigStart);
  }

  void Add(const std::vector<uint8_t>& record) {
    const auto e = Entry(group_++, 0, 1, record);
    std::memcpy(dev_.Data().data() + kConfigStart * kSectorSize + 17 * kSectorSize + next_ * ldm::kEntrySize, e.data(),
                e.size());
    ++next_;
  }

  CMemoryDev& dev() { return dev_; }

  static void PutBe64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (56 - 8 * i));
  }

 private:
  CMemoryDev dev_;
  uint32_t group_ = 1;
  size_t next_ = 0;
};

std::vector<uint8_t> Num(uint64_t v) {
  std::vector<uint8_t> out;
  do {
    out.insert(out.begin(), uint8_t(v));
    v >>= 8;
  } while (v != 0);
  out.insert(out.begin(), static_cast<uint8_t>(out.size()));
  return out;
}

std::vector<uint8_t> Text(const std::string& t) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(t.size())};
  out.insert(out.end(), t.begin(), t.end());
  return out;
}

std::vector<uint8_t> Fixed64(uint64_t v) {
  std::vector<uint8_t> out(8);
  HandMadeDisk::PutBe64(out.data(), v);
  return out;
}

std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n); }

std::vector<uint8_t> VolumeRec(uint64_t id, const std::string& name, uint8_t type, uint64_t children, uint64_t size) {
  std::vector<uint8_t> state = {'A', 'C', 'T', 'I', 'V', 'E'};
  state.resize(14);
  return Record(ldm::kTypeVolume, 0,
                Join({Num(id),
                      Text(name),
                      Text("gen"),
                      Zeros(1),
                      state,
                      {type, 1, 1, 0, 0, 0, 0},
                      Num(children),
                      Zeros(16),
                      Num(size),
                      Zeros(4),
                      {0x07},
                      Zeros(16)}));
}

std::vector<uint8_t> ComponentRec(uint64_t id, uint8_t type, uint64_t children, uint64_t parent) {
  return Record(
      ldm::kTypeComponent, 0,
      Join({Num(id), Text("c"), Text("ACTIVE"), {type}, Zeros(4), Num(children), Zeros(16), Num(parent), Zeros(1)}));
}

std::vector<uint8_t> PartitionRec(uint64_t id, uint64_t start, uint64_t offset, uint64_t size, uint64_t parent,
                                  uint64_t disk) {
  return Record(
      ldm::kTypePartition, 0,
      Join({Num(id), Text("p"), Zeros(12), Fixed64(start), Fixed64(offset), Num(size), Num(parent), Num(disk)}));
}

std::vector<uint8_t> DiskRec(uint64_t id, const std::string& diskId) {
  return Record(ldm::kTypeDisk, 0, Join({Num(id), Text("Disk1"), Text(diskId)}));
}

const std::string kDiskId = "11111111-2222-3333-4444-555555555555";

TEST(LdmListing, AVolumeClaimingMoreThanItsDiskHoldsTakesItsFileSystemsSize) {
  HandMadeDisk disk(kDiskId);
  disk.Add(DiskRec(2, kDiskId));
  disk.Add(VolumeRec(10, "Volume1", ldm::kVolumeGeneric, 1, 100000));
  disk.Add(ComponentRec(11, ldm::kComponentConcatenated, 1, 10));
  disk.Add(PartitionRec(12, 0, 0, 100000, 11, 2));
  // The file system's boot sector says 3000 sectors (the count excludes
  // the backup boot sector).
  uint8_t* boot = disk.dev().SectorData(HandMadeDisk::kLogicalStart);
  std::memcpy(boot + 3, "NTFS    ", 8);
  bytes::PutLe64(boot + 0x28, 2999);

  std::vector<DynamicVolumeRecord> out;
  ListDynamicVolumes({&disk.dev()}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].device->GetVolumeKind(), kDynamicSimple);
  EXPECT_EQ(out[0].sizeSectors, 3000u);
  EXPECT_EQ(out[0].device->GetNaming().diskGroupName, "Hand-Dg0");
  std::vector<uint8_t> buf(kSectorSize);
  EXPECT_TRUE(out[0].device->ReadSectors(buf.data(), 0, 1));
  EXPECT_EQ(std::memcmp(buf.data(), boot, kSectorSize), 0);
}

TEST(LdmListing, RepeatedObjectIdsDoNotMultiplyTheWork) {
  // A damaged database repeating one volume, its component and partition
  // hundreds of times lists the volume once, quickly.
  HandMadeDisk disk(kDiskId);
  disk.Add(DiskRec(2, kDiskId));
  for (int i = 0; i < 600; ++i) {
    disk.Add(VolumeRec(10, "Volume1", ldm::kVolumeGeneric, 200, 100));
    disk.Add(ComponentRec(11, ldm::kComponentConcatenated, 200, 10));
    disk.Add(PartitionRec(12, 0, 0, 100, 11, 2));
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<DynamicVolumeRecord> out;
  ListDynamicVolumes({&disk.dev()}, out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].sizeSectors, 100u);
}

// A GPT dynamic disk keeps its private header at the start of the last
// sector of its LDM metadata partition and counts its extents from its LDM
// data partition. Written in 512-byte sectors and in 4096-byte ones (a 4Kn
// drive), the same layout is found at the same bytes, and the partitions the
// header names are those the partition list leaves to the dynamic volumes.
TEST(LdmListing, GptDiskIsReadInItsTableUnits) {
  constexpr uint64_t kDiskBytes = 16 << 20;
  constexpr uint64_t kMetaStart = 1 << 20, kMetaBytes = 1 << 20;
  constexpr uint64_t kDataStart = 2 << 20, kDataBytes = 8 << 20;
  // The type GUIDs as stored (first three groups little-endian).
  constexpr uint8_t kMetaType[16] = {0xAA, 0xC8, 0x08, 0x58, 0x8F, 0x7E, 0xE0, 0x42,
                                     0x85, 0xD2, 0xE1, 0xE9, 0x04, 0x34, 0xCF, 0xB3};
  constexpr uint8_t kDataType[16] = {0xA0, 0x60, 0x9B, 0xAF, 0x31, 0x14, 0x62, 0x4F,
                                     0xBC, 0x68, 0x33, 0x11, 0x71, 0x4A, 0x69, 0xAD};
  for (uint32_t unit : {512u, 4096u}) {
    SCOPED_TRACE(unit);
    CMemoryDev dev(kDiskBytes / kSectorSize);
    uint8_t* const bytes = dev.Data().data();
    bytes[446 + 4] = kPartitionTypeGptProtective;
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
    std::memcpy(bytes + unit, "EFI PART", 8);
    auto entry = [&](int index, const uint8_t(&type)[16], uint64_t start, uint64_t length) {
      uint8_t* e = bytes + 2 * unit + index * 128;
      std::memcpy(e, type, 16);
      bytes::PutLe64(e + 32, start / unit);
      bytes::PutLe64(e + 40, (start + length) / unit - 1);
    };
    entry(0, kMetaType, kMetaStart, kMetaBytes);
    entry(1, kDataType, kDataStart, kDataBytes);
    uint8_t* h = bytes + kMetaStart + kMetaBytes - unit;
    std::memcpy(h, "PRIVHEAD", 8);
    std::memcpy(h + ldm::kOffDiskId, kDiskId.data(), kDiskId.size());
    HandMadeDisk::PutBe64(h + ldm::kOffConfigStart, kMetaStart / kSectorSize);

    auto header = ldm::FindPrivateHeader(dev);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->sector, (kMetaStart + kMetaBytes - unit) / kSectorSize);
    EXPECT_EQ(header->gptMetadataStart, kMetaStart / kSectorSize);
    EXPECT_EQ(header->gptDataStart, kDataStart / kSectorSize);
    EXPECT_EQ(header->logicalDiskStart, kDataStart / kSectorSize);

    std::vector<PartitionRecord> partitions;
    ASSERT_EQ(AnalysePartitionTable(dev, partitions), 2);
    EXPECT_EQ(partitions[0].startSector, kMetaStart / kSectorSize);
    EXPECT_EQ(partitions[0].sectorCount, kMetaBytes / kSectorSize);
    EXPECT_EQ(partitions[1].startSector, kDataStart / kSectorSize);
    EXPECT_EQ(partitions[1].sectorCount, kDataBytes / kSectorSize);
  }
}

// --- the Windows-made images ---

class LdmImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string data = TestdataDir();
    if (data.empty()) return;
    dir_ = new TempDir();
    const std::string tar = data + "/mdbooth_libldm/ldm-data.tar.xz";
    if (RunCommand("tar -xJf " + ShellQuote(tar) + " -C " + ShellQuote(dir_->path())) != 0) {
      delete dir_;
      dir_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (TestdataDir().empty()) GTEST_SKIP() << "BRONTALIX_TESTDATA is not set";
    ASSERT_NE(dir_, nullptr) << "cannot unpack ldm-data.tar.xz";
    core::RegisterFileSystems();
  }

  static std::string Image(const std::string& name) { return dir_->File("ldm-" + name + ".img"); }

  // The disks of `names`, in that order.
  static std::vector<std::unique_ptr<CDiskDev>> Open(const std::vector<std::string>& names) {
    std::vector<std::unique_ptr<CDiskDev>> disks;
    for (const auto& n : names) disks.push_back(std::make_unique<CDiskDev>(Image(n), 100));
    return disks;
  }

  static std::vector<DynamicVolumeRecord> List(const std::vector<std::unique_ptr<CDiskDev>>& disks) {
    std::vector<IStorageDev*> devices;
    for (const auto& d : disks) devices.push_back(d.get());
    std::vector<DynamicVolumeRecord> out;
    ListDynamicVolumes(devices, out);
    return out;
  }

  static TempDir* dir_;
};

TempDir* LdmImages::dir_ = nullptr;

struct ExpectedVolume {
  std::string name;  // the volume's name in the database
  int kind;
  uint64_t sectors;
  std::string label;
};

struct ImageSet {
  const char* what;
  std::vector<std::string> images;
  std::vector<ExpectedVolume> volumes;  // in database order
};

// Sizes from the volume records; the NTFS labels Windows gave.
const std::vector<ImageSet>& ImageSets() {
  static const std::vector<ImageSet> sets = {
      {"2003 simple", {"2003r2-simple-1"}, {{"Volume1", kDynamicSimple, 0x17800, "Simple"}}},
      {"2003 spanned", {"2003r2-spanned-1", "2003r2-spanned-2"}, {{"Volume2", kDynamicSpanned, 0x2F000, "Spanned"}}},
      {"2003 striped",
       {"2003r2-striped-1", "2003r2-striped-2"},
       {{"Stripe1", kDynamicStriped, 0x1E000, "Striped"}, {"Volume4", kDynamicSpanned, 0x11000, "Spanned2"}}},
      {"2003 mirrored", {"2003r2-mirrored-1", "2003r2-mirrored-2"}, {{"Volume3", kDynamicMirror, 0x17800, "Mirrored"}}},
      {"2003 RAID-5",
       {"2003r2-raid5-1", "2003r2-raid5-2", "2003r2-raid5-3"},
       {{"Raid1", kDynamicRaid5, 0x2F000, "Raid5"}}},
      {"2008 spanned, MBR and GPT",
       {"2008r2-spanned-1", "2008r2-spanned-2"},
       {{"Volume1", kDynamicSpanned, 0x1F800, "Spanned"}}},
      // Volume5 spans a disk of each set; without its first disk its file
      // system cannot be read, and it is listed by its partition type.
      {"2008 striped",
       {"2008r2-striped-1", "2008r2-striped-2"},
       {{"Volume2", kDynamicStriped, 0x10000, "Striped"}, {"Volume5", kDynamicSpanned, 0x2E800, ""}}},
      {"2008 mirrored",
       {"2008r2-mirrored-1", "2008r2-mirrored-2"},
       {{"Volume3", kDynamicMirror, 0x8000, "Mirrored"}, {"Volume5", kDynamicSpanned, 0x2E800, ""}}},
      {"2008 RAID-5 and a spanned volume over three sets",
       {"2008r2-raid5-1", "2008r2-raid5-2", "2008r2-raid5-3", "2008r2-striped-1", "2008r2-mirrored-1"},
       {{"Volume2", kDynamicStriped, 0x10000, "Striped"},
        {"Volume3", kDynamicMirror, 0x8000, "Mirrored"},
        {"Volume4", kDynamicRaid5, 0x10000, "Raid5"},
        {"Volume5", kDynamicSpanned, 0x2E800, "Spanned2"}}},
  };
  return sets;
}

// The volume put together from its member images with plain file reads,
// following the layouts as Windows writes them, not through the devices.
std::vector<uint8_t> AssembleByHand(int kind, const std::vector<MemberExtent>& members,
                                    const std::map<IStorageDev*, std::string>& paths, uint64_t sectors) {
  auto piece = [&](const MemberExtent& m, uint64_t offset, uint64_t count) {
    std::vector<uint8_t> out(count * kSectorSize);
    std::ifstream f(paths.at(m.disk), std::ios::binary);
    f.seekg(static_cast<std::streamoff>((m.diskStart + offset) * kSectorSize));
    f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return out;
  };
  std::vector<uint8_t> out;
  switch (kind) {
    case kDynamicSimple:
    case kDynamicMirror:  // the first half is a whole copy
      out = piece(members[0], 0, sectors);
      break;
    case kDynamicSpanned: {
      auto sorted = members;
      std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.volumeOffset < b.volumeOffset; });
      for (const auto& m : sorted) {
        auto p = piece(m, 0, m.length);
        out.insert(out.end(), p.begin(), p.end());
      }
      break;
    }
    case kDynamicStriped:
      for (uint64_t row = 0; out.size() < sectors * kSectorSize; ++row)
        for (const auto& m : members) {
          auto p = piece(m, row * 128, 128);
          out.insert(out.end(), p.begin(), p.end());
        }
      break;
    case kDynamicRaid5: {
      const size_t n = members.size();
      for (uint64_t row = 0; out.size() < sectors * kSectorSize; ++row) {
        const size_t parity = n - 1 - row % n;
        for (size_t k = 1; k < n; ++k) {
          auto p = piece(members[(parity + k) % n], row * 128, 128);
          out.insert(out.end(), p.begin(), p.end());
        }
      }
      break;
    }
  }
  out.resize(sectors * kSectorSize);
  return out;
}

// test.txt as our NTFS reader saves it from the volume; empty when not found.
std::vector<uint8_t> SavedTestTxt(const std::shared_ptr<IStorageDev>& device, const TempDir& tmp) {
  core::ChosenVolume volume;
  volume.device = device;
  volume.fileSystemType = FS_NTFS;
  volume.item.device = device;
  volume.item.fileSystemType = FS_NTFS;
  std::string error;
  FileTreePtr<> tree = core::ReadVolumeTree(volume, nullptr, {}, error);
  if (!tree) return {};
  tree->SetCheckState(tree.get(), false, CHECK_NONE);
  CFileNode* found = nullptr;
  std::vector<CFileNode*> stack{tree.get()};
  while (!stack.empty() && !found) {
    CFileNode* node = stack.back();
    stack.pop_back();
    for (CFileNode* c = node->FirstChild(); c; c = c->NextSibling()) {
      if (text::ToUtf8(NameOf(*c->GetProperties())) == "test.txt") found = c;
      stack.push_back(c);
    }
  }
  if (!found) return {};
  tree->SetCheckState(found, false, CHECK_SELECTED);
  CSilentRecoverCallback callback;
  if (!core::MakeDestinationFolders(tmp.File("saved"))) return {};
  // The tree of a whole volume is its own root.
  core::SaveSelectedFiles(volume, tree.get(), tmp.File("saved"), &callback, {});
  std::string path;
  RunCommand("find " + ShellQuote(tmp.File("saved")) + " -name test.txt", &path);
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path.empty() ? std::vector<uint8_t>{} : ReadFile(path);
}

// What The Sleuth Kit reads as /test.txt of a volume image.
std::vector<uint8_t> IcatTestTxt(const std::string& image, const TempDir& tmp) {
  std::string inode;
  if (RunCommand("ifind -n /test.txt " + ShellQuote(image), &inode) != 0) return {};
  while (!inode.empty() && (inode.back() == '\n' || inode.back() == ' ')) inode.pop_back();
  const std::string out = tmp.File("icat.txt");
  if (RunCommand("icat " + ShellQuote(image) + " " + inode + " > " + ShellQuote(out)) != 0) return {};
  return ReadFile(out);
}

TEST_F(LdmImages, EveryVolumeIsListedAndReadsAsWindowsWroteIt) {
  for (const auto& set : ImageSets()) {
    SCOPED_TRACE(set.what);
    auto disks = Open(set.images);
    std::map<IStorageDev*, std::string> paths;
    for (size_t i = 0; i < disks.size(); ++i) paths[disks[i].get()] = Image(set.images[i]);
    auto volumes = List(disks);
    // A database lists the whole disk group; volumes none of whose disks
    // are here are left out, those with some of them are in.
    EXPECT_EQ(volumes.size(), set.volumes.size());
    std::vector<DynamicVolumeRecord*> wanted;
    for (const auto& e : set.volumes)
      for (auto& v : volumes)
        if (v.device->GetNaming().volumeName == e.name) wanted.push_back(&v);
    ASSERT_EQ(wanted.size(), set.volumes.size());
    // Windows gave each volume a GUID of its own, by which it finds where
    // the volume is mounted.
    std::set<std::string> guidPaths;
    for (auto& v : volumes) guidPaths.insert(ldm::VolumeGuidPath(v.device->GetNaming().volumeGuid));
    EXPECT_EQ(guidPaths.size(), volumes.size());
    EXPECT_EQ(guidPaths.count(""), 0u);
    for (size_t i = 0; i < wanted.size(); ++i) {
      const auto& e = set.volumes[i];
      auto& v = *wanted[i];
      SCOPED_TRACE(e.name);
      EXPECT_EQ(v.device->GetVolumeKind(), e.kind);
      EXPECT_EQ(v.kindName, text::ToUtf16(DynamicVolumeKindName(e.kind)));
      EXPECT_EQ(v.sizeSectors, e.sectors);
      EXPECT_EQ(v.fileSystemType, FS_NTFS);
      EXPECT_EQ(text::ToUtf8(v.label), e.label);
      std::vector<MemberExtent> members;
      v.device->GetMembers(members);
      if (std::any_of(members.begin(), members.end(), [](auto& m) { return m.disk == nullptr; })) continue;

      const auto expected = AssembleByHand(e.kind, members, paths, e.sectors);
      std::vector<uint8_t> read(e.sectors * kSectorSize);
      ASSERT_TRUE(v.device->ReadSectors(read.data(), 0, e.sectors));
      ASSERT_TRUE(read == expected) << "the device does not read the volume as assembled by hand";

      TempDir tmp;
      const std::string assembled = tmp.File("volume.img");
      ASSERT_TRUE(WriteFile(assembled, expected));
      const auto icat = IcatTestTxt(assembled, tmp);
      ASSERT_FALSE(icat.empty()) << "icat found no test.txt";
      EXPECT_EQ(SavedTestTxt(v.device, tmp), icat);
    }
  }
}

// Each member of a RAID-5 volume missing in turn, and a spanned volume
// without its second disk.
TEST_F(LdmImages, VolumesWithAMissingDisk) {
  auto all = Open({"2003r2-raid5-1", "2003r2-raid5-2", "2003r2-raid5-3"});
  auto full = List(all);
  ASSERT_EQ(full.size(), 1u);
  const uint64_t sectors = full[0].sizeSectors;
  std::vector<uint8_t> whole(sectors * kSectorSize), read(sectors * kSectorSize);
  ASSERT_TRUE(full[0].device->ReadSectors(whole.data(), 0, sectors));
  for (size_t missing = 0; missing < 3; ++missing) {
    SCOPED_TRACE("without raid5-" + std::to_string(missing + 1));
    std::vector<std::string> names;
    for (size_t i = 0; i < 3; ++i)
      if (i != missing) names.push_back("2003r2-raid5-" + std::to_string(i + 1));
    auto disks = Open(names);
    auto volumes = List(disks);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].sizeSectors, sectors);
    EXPECT_EQ(volumes[0].fileSystemType, FS_NTFS);
    ASSERT_TRUE(volumes[0].device->ReadSectors(read.data(), 0, sectors));
    EXPECT_TRUE(read == whole);
  }
  // Two of three missing: nothing can be rebuilt, nothing is listed.
  EXPECT_TRUE(List(Open({"2003r2-raid5-1"})).empty());

  // The spanned volume's first disk alone: its sectors, zeros after them.
  auto both = Open({"2003r2-spanned-1", "2003r2-spanned-2"});
  auto spanned = List(both);
  ASSERT_EQ(spanned.size(), 1u);
  std::vector<MemberExtent> members;
  spanned[0].device->GetMembers(members);
  const std::string first = members[0].disk == both[0].get() ? "2003r2-spanned-1" : "2003r2-spanned-2";
  auto alone = Open({first});
  auto half = List(alone);
  ASSERT_EQ(half.size(), 1u);
  EXPECT_EQ(half[0].device->GetVolumeKind(), kDynamicSpanned);
  EXPECT_EQ(half[0].fileSystemType, FS_NTFS);
  const uint64_t n = half[0].sizeSectors;
  ASSERT_GT(n, members[0].length);
  std::vector<uint8_t> a(n * kSectorSize), b(n * kSectorSize);
  ASSERT_TRUE(spanned[0].device->ReadSectors(a.data(), 0, n));
  ASSERT_TRUE(half[0].device->ReadSectors(b.data(), 0, n));
  const size_t firstBytes = members[0].length * kSectorSize;
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + firstBytes, b.begin()));
  EXPECT_TRUE(std::all_of(b.begin() + firstBytes, b.end(), [](uint8_t c) { return c == 0; }));
}

// The volume list: a dynamic volume is one item over its member disks, the
// LDM data partition of a GPT dynamic disk is no item of its own, and a
// volume the system mounted has that mount point: on Linux through its
// device-mapper device, on Windows through the drive letter of the volume
// manager's device.
TEST_F(LdmImages, VolumeListTakesTheDynamicVolumes) {
  DiskList disks;
  for (int i = 1; i <= 3; ++i)
    disks.push_back(std::make_unique<CDiskDev>(Image("2008r2-raid5-" + std::to_string(i)), i));
#ifdef _WIN32
  testsupport::DriveLetterFor drive("\\Device\\HarddiskDmVolumes\\WIN-ERRDJSBDAVF-Dg0\\Volume4");
  ASSERT_NE(drive.letter(), 0) << "no drive letter could be defined";
  const std::string mountPoint = std::string(1, drive.letter()) + ":\\";
  DriveList items;
  ListVolumes(disks, items);
#else
  TempDir root;
  std::filesystem::create_directories(root.File("proc/self"));
  std::filesystem::create_directories(root.File("sys/dev/block/253:3/dm"));
  std::ofstream(root.File("proc/self/mountinfo")) << "36 25 253:3 / /mnt/raid rw,relatime - ntfs3 /dev/mapper/x rw\n";
  std::ofstream(root.File("sys/dev/block/253:3/dm/name")) << "ldm_vol_WIN-ERRDJSBDAVF-Dg0_Volume4\n";
  const std::string mountPoint = "/mnt/raid";
  platform::SetSystemRoot(root.path());
  DriveList items;
  ListVolumes(disks, items);
  platform::SetSystemRoot("");
#endif

  const DriveItem* raid = nullptr;
  for (const auto& item : items) {
    ASSERT_FALSE(!item.extents.empty() && item.kind == DriveItemKind::kPartition &&
                 item.extents[0].startSector == 65570)
        << "the LDM data partition is listed";
    if (DynamicVolumeKindOf(item) == "RAID5") raid = &item;
  }
  ASSERT_NE(raid, nullptr);
  EXPECT_EQ(raid->fileSystemType, FS_NTFS);
  EXPECT_EQ(raid->volumePath, mountPoint);
  ASSERT_EQ(raid->extents.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(raid->extents[i].disk, disks[i].get());
  EXPECT_EQ(raid->description, "ldm-2008r2-raid5-1.img;ldm-2008r2-raid5-2.img;ldm-2008r2-raid5-3.img");
}

// Seeded damage to the private headers and the database area (the last
// megabyte of an MBR dynamic disk, the metadata partition of a GPT one):
// the listing never crashes or hangs, and what it builds reads safely.
TEST_F(LdmImages, DamagedDatabasesNeverCrashOrHang) {
  struct Target {
    const char* image;
    std::vector<std::pair<uint64_t, uint64_t>> areas;  // sector ranges to damage
  } targets[] = {
      {"2003r2-raid5-1", {{6, 1}, {100352, 2048}}},
      {"2008r2-raid5-2", {{2, 32}, {34, 2048}}},
  };
  for (const auto& t : targets) {
    SCOPED_TRACE(t.image);
    const std::vector<uint8_t> original = ReadFile(Image(t.image));
    ASSERT_EQ(original.size(), 102400u * kSectorSize);
    CMemoryDev disk(original);
    // Only bytes Windows set are worth changing: those of the records and
    // the headers.
    std::vector<size_t> used;
    for (const auto& [first, count] : t.areas)
      for (size_t b = first * kSectorSize; b < (first + count) * kSectorSize; ++b)
        if (original[b] != 0) used.push_back(b);
    ASSERT_FALSE(used.empty());
    std::mt19937 rng(1234);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int round = 0; round < 150; ++round) {
      std::vector<size_t> changed;
      const int changes = 1 + static_cast<int>(rng() % 24);
      for (int c = 0; c < changes; ++c) {
        const size_t at = used[rng() % used.size()];
        changed.push_back(at);
        switch (rng() % 3) {
          case 0:
            disk.Data()[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
          case 1:
            disk.Data()[at] = static_cast<uint8_t>(rng());
            break;
          default:
            disk.Data()[at] = rng() % 2 ? 0xFF : 0x00;
        }
      }
      std::vector<DynamicVolumeRecord> volumes;
      ListDynamicVolumes({&disk}, volumes);
      std::vector<uint8_t> buf(64 * kSectorSize);
      for (auto& v : volumes) {
        const uint64_t n = v.device->GetSectorCount();
        v.device->ReadSectors(buf.data(), 0, std::min<uint64_t>(64, n));
        if (n > 64) v.device->ReadSectors(buf.data(), n - 64, 64);
      }
      for (size_t at : changed) disk.Data()[at] = original[at];
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "round " << round;
    }
  }
}

}  // namespace
