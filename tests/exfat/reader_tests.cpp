// The deleted-file reader over volumes made by mkfs.exfat and written and
// partly deleted by exfat-fuse (tests/fixtures/make-exfat-images.sh), and
// over copies of them changed in memory to show one case each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "common/bytes.h"
#include "common/format.h"
#include "common/text.h"
#include "exfat/exfat_probe.h"
#include "exfat/exfat_reader.h"
#include "exfat/exfat_volume.h"
#include "exfat_test_util.h"
#include "model/silent_callbacks.h"

using namespace exfat;

using namespace exfattest;

namespace {

class FixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureTest, ListsEveryDeletedEntryAndNoLiveFile) {
  const auto listed = LoadFixtureList(GetParam());
  auto tree = BuildFromImage(LoadFixtureImage(GetParam()));
  ASSERT_NE(tree, nullptr);
  const auto found = Flatten(tree.get());

  std::set<std::string> expected;
  for (const auto& f : listed) {
    if (f.deleted) {
      expected.insert(f.path);
      // The folders that lead to it.
      for (size_t slash = f.path.find('/'); slash != std::string::npos; slash = f.path.find('/', slash + 1))
        expected.insert(f.path.substr(0, slash));
    }
  }
  for (const auto& f : listed) {
    auto it = found.find(f.path);
    if (!expected.count(f.path)) {
      EXPECT_EQ(it, found.end()) << "live entry with nothing deleted below it: " << f.path;
      continue;
    }
    ASSERT_NE(it, found.end()) << "missing: " << f.path;
    EXPECT_EQ(it->second.deleted, f.deleted) << f.path;
    EXPECT_EQ(it->second.folder, f.folder) << f.path;
    if (!f.folder) {
      EXPECT_EQ(it->second.props->GetSize(), f.size) << f.path;
      EXPECT_EQ(it->second.props->ModificationTime(), f.mtime) << f.path;
      // touch set the last access to the same moment, time of day and all;
      // it has no 10-ms byte, so it keeps the even second.
      EXPECT_EQ(it->second.props->AccessTime(), f.mtime - f.mtime % 20000000) << f.path;
      EXPECT_EQ(it->second.props->GetAttributes() & ATTR_DIRECTORY, 0) << f.path;
      // exfat-fuse stores the offset, UTC here.
      for (auto which : {FileTimeKind::kCreated, FileTimeKind::kModified, FileTimeKind::kAccessed}) {
        const TimeZoneLabel zone = it->second.props->GetTimeZone(which);
        EXPECT_EQ(zone.kind, TimeZoneLabel::Kind::kOffset) << f.path;
        EXPECT_EQ(zone.offsetMinutes, 0) << f.path;
      }
      // Nothing was written after the deletions.
      if (f.deleted) {
        EXPECT_EQ(it->second.props->Condition(), FileCondition::kIntact) << f.path;
      }
    }
  }
  EXPECT_EQ(found.size(), expected.size());
}

TEST_P(FixtureTest, SavedDeletedFilesHaveTheOriginalsContent) {
  const auto listed = LoadFixtureList(GetParam());
  CMemoryDev dev(LoadFixtureImage(GetParam()));
  CSilentBuildCallback callback;
  FileTreePtr<> tree(BuildExfatTree(&dev, &callback));
  ASSERT_NE(tree, nullptr);
  const auto found = Flatten(tree.get());
  int checked = 0;
  for (const auto& f : listed) {
    if (!f.deleted || f.folder) continue;
    auto it = found.find(f.path);
    ASSERT_NE(it, found.end()) << f.path;
    EXPECT_EQ(Sha256Hex(ReadContent(dev, it->second.node)), f.sha256) << f.path;
    ++checked;
  }
  EXPECT_GE(checked, 2);
}

INSTANTIATE_TEST_SUITE_P(Images, FixtureTest, ::testing::Values("exfat-4k", "exfat-512", "exfat-lost", "exfat-4kn"),
                         [](const auto& param_info) { return std::string(param_info.param).substr(6); });

// Copies the main boot region (of sectors of `sector_bytes`) over the
// backup, so both say the same.
void CopyMainBootRegionToBackup(std::vector<uint8_t>& image, size_t sector_bytes) {
  const size_t region = kBootRegionSectors * sector_bytes;
  std::memcpy(&image[region], &image[0], region);
}

// The copy of exfat-4k that each case below changes.
class Exfat4kTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { original_ = new std::vector<uint8_t>(LoadFixtureImage("exfat-4k")); }
  static void TearDownTestSuite() {
    delete original_;
    original_ = nullptr;
  }
  void SetUp() override {
    image_ = *original_;
    layout_ = LayoutOf(image_);
  }

  // Offset of the file entry of `name` in the folder starting at `cluster`.
  size_t SetOf(uint32_t cluster, std::u16string_view name) {
    const size_t at = FindEntrySet(image_, cluster, name);
    EXPECT_NE(at, std::string::npos) << text::ToUtf8(name);
    return at;
  }
  uint32_t Root() const { return layout_.boot.rootCluster; }
  // The first cluster of a folder as the unchanged volume lists it.
  uint32_t FolderCluster(const std::string& path) {
    auto tree = BuildFromImage(*original_);
    auto found = Flatten(tree.get());
    EXPECT_TRUE(found.count(path)) << path;
    return found.count(path) ? found[path].props->GetFirstCluster() : 0;
  }
  // Sets or clears the in-use bit on every entry of the set at `at`.
  void MarkSet(size_t at, bool in_use) {
    for (size_t k = 0; k <= image_[at + 1]; ++k) {
      uint8_t& t = image_[at + 32 * k];
      t = in_use ? static_cast<uint8_t>(t | 0x80) : static_cast<uint8_t>(t & 0x7F);
    }
  }

  static std::vector<uint8_t>* original_;
  std::vector<uint8_t> image_;
  ImageLayout layout_;
};

std::vector<uint8_t>* Exfat4kTest::original_ = nullptr;

TEST_F(Exfat4kTest, RootCarriesTheVolumeAndItsLocation) {
  auto tree = BuildFromImage(image_);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetFileSystemType(), FS_EXFAT);
  EXPECT_EQ(tree->GetDisplayName(), u"UNDELETE");
  EXPECT_EQ(NameOf(*tree->GetProperties()), u"1 exFAT");
  EXPECT_TRUE(IsFolder(*tree->GetProperties()));
  uint64_t base = 0;
  int spc = 0;
  ASSERT_TRUE(tree->GetLocation(&base, &spc));
  EXPECT_EQ(base, layout_.boot.HeapByteOffset() / 512);
  EXPECT_EQ(spc, 8);
}

TEST_F(Exfat4kTest, RunsFollowContiguousDataOrTheFat) {
  // fragB is live and its chain interleaves with fragA's; deleting its
  // entry set here leaves the chain in the FAT, as Windows does.
  MarkSet(SetOf(FolderCluster("frag"), u"fragB.bin"), false);
  CMemoryDev dev(image_);
  CSilentBuildCallback callback;
  FileTreePtr<> tree(BuildExfatTree(&dev, &callback));
  ASSERT_NE(tree, nullptr);
  auto found = Flatten(tree.get());

  // 12000 bytes of contiguous data: one run of 3 clusters from first - 2.
  auto* big = found["big3.bin"].props;
  ASSERT_NE(big->RunList(), nullptr);
  ASSERT_EQ(big->RunList()->Runs().size(), 1u);
  EXPECT_EQ(big->RunList()->Runs()[0].start, static_cast<int64_t>(big->GetFirstCluster()) - 2);
  EXPECT_EQ(big->RunList()->Runs()[0].length, 3u);

  // An empty file names no cluster and gets no runs.
  EXPECT_EQ(found["empty.txt"].props->GetFirstCluster(), 0u);
  EXPECT_EQ(found["empty.txt"].props->RunList(), nullptr);

  // fragB's chain is still in the FAT and is followed. exfat-fuse cleared
  // fragA's chain when it deleted it: its clusters are the free ones
  // following its first, passing over fragB's.
  const auto listed = LoadFixtureList("exfat-4k");
  for (const char* path : {"frag/fragA.bin", "frag/fragB.bin"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(found[path].deleted);
    auto* runs = found[path].props->RunList();
    ASSERT_NE(runs, nullptr);
    EXPECT_EQ(runs->GetRunCount(), 6u);
    EXPECT_EQ(runs->GetClusterCount(), 6u);
    for (const auto& f : listed) {
      if (f.path == path) {
        EXPECT_EQ(Sha256Hex(ReadContent(dev, found[path].node)), f.sha256);
      }
    }
  }
}

TEST_F(Exfat4kTest, ALoopingFatChainEnds) {
  const size_t at = SetOf(FolderCluster("frag"), u"fragB.bin");
  MarkSet(at, false);
  // A size far beyond the volume, and a chain whose last cluster leads
  // back to its first.
  bytes::PutLe64(&image_[at + 32 + 24], 1ull << 40);
  const uint32_t first = bytes::Le32(image_, at + 32 + 20);
  uint32_t c = first;
  for (int i = 0; i < 5; ++i) c = bytes::Le32(image_, layout_.FatOffset(c));
  bytes::PutLe32(&image_[layout_.FatOffset(c)], first);

  auto tree = BuildFromImage(image_);
  ASSERT_NE(tree, nullptr);
  auto found = Flatten(tree.get());
  auto* runs = found["frag/fragB.bin"].props->RunList();
  ASSERT_NE(runs, nullptr);
  EXPECT_LE(runs->GetClusterCount(), layout_.boot.clusterCount);
}

TEST_F(Exfat4kTest, AHugeClusterCountDoesNotStretchLoopingChains) {
  // The boot sector claims four million clusters (the bitmap entry grows to
  // match), the root's chain leads back to itself, and a deleted file's
  // chain loops with a size far beyond the volume.
  const size_t at = SetOf(FolderCluster("frag"), u"fragB.bin");
  MarkSet(at, false);
  const uint32_t first = bytes::Le32(image_, at + 32 + 20);
  uint32_t c = first;
  for (int i = 0; i < 5; ++i) c = bytes::Le32(image_, layout_.FatOffset(c));
  bytes::PutLe32(&image_[layout_.FatOffset(c)], first);
  bytes::PutLe32(&image_[layout_.FatOffset(Root())], Root());
  const size_t root = static_cast<size_t>(layout_.ClusterOffset(Root()));
  ASSERT_EQ(image_[root + 32], 0x81);
  bytes::PutLe64(&image_[root + 32 + 24], 1ull << 20);
  bytes::PutLe32(&image_[92], 1u << 22);
  FixBootChecksum(image_);

  CMemoryDev dev(image_);
  exfat::CExfatVolume volume(dev);
  ASSERT_EQ(volume.Mount(nullptr), exfat::kOk);
  EXPECT_LE(volume.Root()->size, exfat::kMaxDirectoryBytes);
  auto runs = exfat::BuildRuns(volume, first, 1ull << 40, false, true);
  ASSERT_NE(runs, nullptr);
  EXPECT_LE(runs->GetClusterCount(), image_.size() / layout_.boot.ClusterBytes());
}

TEST_F(Exfat4kTest, ADeletedSetBehindTheEndMarkerIsFound) {
  // keep.txt, the first file set, becomes the end of the directory; the
  // deleted sets written after it must still be seen.
  const size_t at = SetOf(Root(), u"keep.txt");
  std::memset(&image_[at], 0, 3 * 32);
  auto tree = BuildFromImage(image_);
  auto found = Flatten(tree.get());
  EXPECT_TRUE(found.count("big3.bin"));
  EXPECT_TRUE(found.count("notes 😀.txt"));
  EXPECT_TRUE(found.count("old project/sub/c.txt"));
}

TEST_F(Exfat4kTest, ANameLongerThan255CharactersIsCut) {
  // The long-name set announces 18 name entries (270 characters), written
  // over the sets that follow it.
  const size_t at = SetOf(Root(), u"A rather long file name that needs several name entries.txt");
  image_[at + 1] = 19;
  image_[at + 32 + 3] = 255;
  for (size_t k = 2; k <= 19; ++k) {
    uint8_t* e = &image_[at + 32 * k];
    e[0] = 0x41;
    e[1] = 0;
    for (size_t i = 0; i < 15; ++i) bytes::PutLe16(e + 2 + 2 * i, static_cast<uint16_t>(u'a' + (k + i) % 26));
  }
  auto tree = BuildFromImage(image_);
  ASSERT_NE(tree, nullptr);
  const auto found = Flatten(tree.get());
  size_t longest = 0;
  for (const auto& [path, f] : found) longest = std::max<size_t>(longest, f.props->GetNameLength());
  EXPECT_EQ(longest, 255u);
  EXPECT_TRUE(found.count("big3.bin"));  // the sets before it are untouched
}

TEST_F(Exfat4kTest, EverythingInADeletedFolderIsDeleted) {
  const uint32_t folder = FolderCluster("old project");
  MarkSet(SetOf(folder, u"a.txt"), true);
  MarkSet(SetOf(folder, u"sub"), true);
  auto tree = BuildFromImage(image_);
  auto found = Flatten(tree.get());
  for (const char* path : {"old project", "old project/a.txt", "old project/sub", "old project/sub/c.txt"}) {
    ASSERT_TRUE(found.count(path)) << path;
    EXPECT_TRUE(found[path].deleted) << path;
  }
}

TEST_F(Exfat4kTest, LiveFoldersAppearOnlyForWhatIsDeletedBelowThem) {
  // Undo the only deletion below "nested": the whole branch goes.
  MarkSet(SetOf(FolderCluster("nested/a/b"), u"deep.txt"), true);
  auto tree = BuildFromImage(image_);
  auto found = Flatten(tree.get());
  EXPECT_FALSE(found.count("nested"));
  EXPECT_FALSE(found.count("live"));
  EXPECT_TRUE(found.count("docs/draft.doc"));
  EXPECT_FALSE(found.count("docs/readme.txt"));
}

TEST_F(Exfat4kTest, ADeletedFolderWhoseClusterIsInUseAgainShowsNothingOfItsNewOwner) {
  // The deleted folder now points at the live "docs" folder's cluster, as
  // when that cluster was handed out again: docs' entries are not its own.
  const size_t at = SetOf(Root(), u"old project");
  bytes::PutLe32(&image_[at + 32 + 20], FolderCluster("docs"));
  auto tree = BuildFromImage(image_);
  auto found = Flatten(tree.get());
  ASSERT_TRUE(found.count("old project"));
  EXPECT_TRUE(found["old project"].deleted);
  EXPECT_EQ(found["old project"].node->FirstChild(), nullptr);
  EXPECT_TRUE(found.count("docs/draft.doc"));
}

TEST_F(Exfat4kTest, AFolderPointingBackAtAnAncestorEnds) {
  // "sub" claims the root's cluster, with its in-use bit set so the bitmap
  // does not stop it: the cluster has been read already, so it is not read
  // again as sub's content.
  const size_t at = SetOf(FolderCluster("old project"), u"sub");
  MarkSet(at, true);
  bytes::PutLe32(&image_[at + 32 + 20], Root());
  auto tree = BuildFromImage(image_);
  auto found = Flatten(tree.get());
  ASSERT_TRUE(found.count("old project/sub"));
  EXPECT_EQ(found["old project/sub"].node->FirstChild(), nullptr);
}

TEST_F(Exfat4kTest, AFolderThatCannotBeReadKeepsNoEntries) {
  CMemoryDev dev(image_);
  const uint32_t docs = FolderCluster("docs");
  dev.FailRange(layout_.ClusterOffset(docs) / 512, 8);
  CSilentBuildCallback callback;
  FileTreePtr<> tree(BuildExfatTree(&dev, &callback));
  ASSERT_NE(tree, nullptr);
  auto found = Flatten(tree.get());
  EXPECT_FALSE(found.count("docs"));
  EXPECT_TRUE(found.count("big3.bin"));
}

TEST_F(Exfat4kTest, MountFailures) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&, Exfat4kTest&)> change;
  };
  const Case cases[] = {
      {"checksum sector does not repeat the sum", [](auto& im, auto&) { im[3 * 512 + 100] ^= 0x10; }},
      {"two FATs",
       [](auto& im, auto&) {
         im[110] = 2;
         FixBootChecksum(im);
       }},
      {"label of 16 characters",
       [](auto& im, auto& t) {
         const size_t root = static_cast<size_t>(t.layout_.ClusterOffset(t.Root()));
         ASSERT_EQ(im[root], 0x83);
         im[root + 1] = 16;
       }},
      {"bitmap shorter than the cluster count",
       [](auto& im, auto& t) {
         const size_t root = static_cast<size_t>(t.layout_.ClusterOffset(t.Root()));
         ASSERT_EQ(im[root + 32], 0x81);
         bytes::PutLe64(&im[root + 32 + 24], (t.layout_.boot.clusterCount + 7) / 8 - 1);
       }},
      {"odd up-case size",
       [](auto& im, auto& t) {
         const size_t root = static_cast<size_t>(t.layout_.ClusterOffset(t.Root()));
         ASSERT_EQ(im[root + 64], 0x82);
         bytes::PutLe64(&im[root + 64 + 24], 5837);
       }},
      {"unreadable boot sector", [](auto& im, auto&) { std::memset(im.data(), 0, 512); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    image_ = *original_;
    c.change(image_, *this);
    // A main boot region that fails alone is replaced by the backup.
    CopyMainBootRegionToBackup(image_, layout_.boot.SectorBytes());
    EXPECT_EQ(BuildFromImage(image_), nullptr);
  }
  // The flags and percentage bytes are left out of the checksum.
  image_ = *original_;
  image_[106] ^= 0x02;
  image_[112] = 55;
  EXPECT_NE(BuildFromImage(image_), nullptr);
}

TEST_F(Exfat4kTest, TimesAreKeptAsStoredAndLabelledByTheirOffsetBytes) {
  const size_t at = SetOf(Root(), u"big3.bin");
  const auto original = BuildFromImage(image_);
  ASSERT_NE(original, nullptr);
  auto before = Flatten(original.get())["big3.bin"].props;
  ASSERT_NE(before, nullptr);
  const uint64_t created = before->CreationTime(), modified = before->ModificationTime();
  const uint64_t accessed = before->AccessTime();
  using Kind = TimeZoneLabel::Kind;
  struct Case {
    uint8_t stored;
    Kind kind;
    int minutes;
  };
  // Bit 7: the offset is known; bits 0-6: 15-minute steps, signed.
  const Case cases[] = {{0x8C, Kind::kOffset, 180},   {0xEC, Kind::kOffset, -300}, {0x82, Kind::kOffset, 30},
                        {0xBF, Kind::kOffset, 945},   {0xC0, Kind::kOffset, -960}, {0x80, Kind::kOffset, 0},
                        {0x0C, Kind::kLocal, 0},      {0x00, Kind::kLocal, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stored));
    image_ = *original_;
    image_[at + 22] = image_[at + 23] = image_[at + 24] = c.stored;
    auto tree = BuildFromImage(image_);
    auto* p = Flatten(tree.get())["big3.bin"].props;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->CreationTime(), created);
    EXPECT_EQ(p->ModificationTime(), modified);
    EXPECT_EQ(p->AccessTime(), accessed);
    for (auto which : {FileTimeKind::kCreated, FileTimeKind::kModified, FileTimeKind::kAccessed}) {
      EXPECT_EQ(p->GetTimeZone(which).kind, c.kind);
      EXPECT_EQ(p->GetTimeZone(which).offsetMinutes, c.minutes);
    }
  }
  // Each offset byte labels its own time.
  image_ = *original_;
  image_[at + 22] = 0x84;
  image_[at + 23] = 0x00;
  image_[at + 24] = 0xFC;
  auto tree = BuildFromImage(image_);
  auto* p = Flatten(tree.get())["big3.bin"].props;
  EXPECT_EQ(p->GetTimeZone(FileTimeKind::kCreated).offsetMinutes, 60);
  EXPECT_EQ(p->GetTimeZone(FileTimeKind::kModified).kind, Kind::kLocal);
  EXPECT_EQ(p->GetTimeZone(FileTimeKind::kAccessed).offsetMinutes, -60);

  // The 10-ms bytes refine creation and modification by up to 1.99 s; a
  // value past that is no refinement.
  image_ = *original_;
  const uint8_t created_ten_ms = image_[at + 20];
  image_[at + 20] = 200;
  image_[at + 21] = 150;
  tree = BuildFromImage(image_);
  p = Flatten(tree.get())["big3.bin"].props;
  EXPECT_EQ(p->CreationTime(), created - created_ten_ms * 100000ull);
  EXPECT_EQ(p->ModificationTime(), modified - (*original_)[at + 21] * 100000ull + 150 * 100000ull);
}

TEST_F(Exfat4kTest, ADeletedFileWhoseDataCannotBeReadHasNoDataAndNoRuns) {
  const size_t at = SetOf(Root(), u"big3.bin");
  const uint32_t outside = layout_.boot.clusterCount + kFirstCluster;
  // First cluster 0 with a size (left so for temporary files), below the
  // heap, past it, and past the device.
  for (uint32_t first : {0u, 1u, outside, 0xFFFFFFFFu}) {
    SCOPED_TRACE(first);
    image_ = *original_;
    bytes::PutLe32(&image_[at + 32 + 20], first);
    auto tree = BuildFromImage(image_);
    auto* p = Flatten(tree.get())["big3.bin"].props;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetSize(), 12000u);
    EXPECT_EQ(p->GetDataRunList(), nullptr);
    EXPECT_EQ(p->Condition(), FileCondition::kNoData);
  }
  // A heap cluster that the device no longer holds (a cut image).
  image_ = *original_;
  const uint32_t first = bytes::Le32(image_, at + 32 + 20);
  image_.resize(static_cast<size_t>(layout_.ClusterOffset(first)));
  auto tree = BuildFromImage(image_);
  ASSERT_NE(tree, nullptr);
  auto* p = Flatten(tree.get())["big3.bin"].props;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetDataRunList(), nullptr);
  EXPECT_EQ(p->Condition(), FileCondition::kNoData);
}

class BackupBootRegion : public ::testing::TestWithParam<const char*> {};

TEST_P(BackupBootRegion, ADamagedMainRegionIsListedAndReadThroughTheBackup) {
  const auto original = LoadFixtureImage(GetParam());
  const auto listed = LoadFixtureList(GetParam());
  const size_t sector = size_t{1} << original[108];
  FileSystemProbe expected;
  {
    CMemoryDev dev(original);
    ASSERT_EQ(ProbeExfat(dev, 0, expected), ProbeResult::kFound);
    EXPECT_FALSE(expected.backupBootRegion);
  }
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
  };
  const Case cases[] = {
      {"checksum sector", [&](auto& im) { im[11 * sector + 100] ^= 0x10; }},
      {"heap offset of the boot sector", [&](auto& im) { im[88] ^= 0x01; }},
      {"boot sector zeroed", [&](auto& im) { std::memset(im.data(), 0, sector); }},
      {"whole main region zeroed", [&](auto& im) { std::memset(im.data(), 0, kBootRegionSectors * sector); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = original;
    c.change(image);
    {
      CMemoryDev dev(image);
      FileSystemProbe probe;
      ASSERT_EQ(ProbeExfat(dev, 0, probe), ProbeResult::kFound);
      EXPECT_EQ(probe.fileSystemType, FS_EXFAT);
      EXPECT_EQ(probe.sizeSectors, expected.sizeSectors);
      EXPECT_EQ(probe.label, expected.label);
      EXPECT_TRUE(probe.backupBootRegion);  // so the user can be told
      FileTreePtr<> tree(BuildExfatTree(&dev, nullptr));
      ASSERT_NE(tree, nullptr);
      const auto found = Flatten(tree.get());
      int saved = 0;
      for (const auto& f : listed) {
        if (!f.deleted || f.folder) continue;
        auto it = found.find(f.path);
        ASSERT_NE(it, found.end()) << f.path;
        EXPECT_EQ(Sha256Hex(ReadContent(dev, it->second.node)), f.sha256) << f.path;
        ++saved;
      }
      EXPECT_GE(saved, 2);
    }
    // With the backup damaged alike there is nothing left to go by.
    CopyMainBootRegionToBackup(image, sector);
    EXPECT_EQ(BuildFromImage(image), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, BackupBootRegion, ::testing::Values("exfat-4k", "exfat-4kn"),
                         [](const auto& param_info) { return std::string(param_info.param).substr(6); });

TEST(ExfatCondition, ClustersTakenByALaterWriteAreTold) {
  // whole.bin's 3 clusters and the first 4 of half.bin's 8 went to
  // later.bin; intact.bin's stayed free.
  const auto original = LoadFixtureImage("exfat-reuse");
  const auto listed = LoadFixtureList("exfat-reuse");
  const std::map<std::string, FileCondition> expected = {{"docs/whole.bin", FileCondition::kOverwritten},
                                                         {"docs/half.bin", FileCondition::kPartlyOverwritten},
                                                         {"docs/intact.bin", FileCondition::kIntact}};
  auto check = [&](const std::vector<uint8_t>& image) {
    CMemoryDev dev(image);
    FileTreePtr<> tree(BuildExfatTree(&dev, nullptr));
    ASSERT_NE(tree, nullptr);
    const auto found = Flatten(tree.get());
    for (const auto& [path, condition] : expected) {
      auto it = found.find(path);
      ASSERT_NE(it, found.end()) << path;
      EXPECT_EQ(it->second.props->Condition(), condition) << path;
    }
    EXPECT_EQ(found.at("docs").props->Condition(), FileCondition::kUnknown);
    for (const auto& f : listed) {
      if (f.path == "docs/intact.bin") {
        EXPECT_EQ(Sha256Hex(ReadContent(dev, found.at(f.path).node)), f.sha256);
      }
    }
  };
  check(original);

  // The same files with FAT chains instead of the no-chain flag: their
  // runs follow the chain, and tell the same.
  auto chained = original;
  const auto layout = LayoutOf(chained);
  auto tree = BuildFromImage(original);
  auto found = Flatten(tree.get());
  const uint32_t docs = found.at("docs").props->GetFirstCluster();
  for (const auto& [path, name] : {std::pair{"docs/whole.bin", u"whole.bin"}, {"docs/half.bin", u"half.bin"}}) {
    const auto* p = found.at(path).props;
    const uint32_t first = p->GetFirstCluster();
    const uint32_t clusters = static_cast<uint32_t>((p->GetSize() + layout.boot.ClusterBytes() - 1) /
                                                    layout.boot.ClusterBytes());
    for (uint32_t k = 0; k < clusters; ++k)
      bytes::PutLe32(&chained[layout.FatOffset(first + k)], k + 1 < clusters ? first + k + 1 : kClusterEnd);
    const size_t at = FindEntrySet(chained, docs, name);
    ASSERT_NE(at, std::string::npos) << path;
    chained[at + 32 + 1] &= static_cast<uint8_t>(~kStreamNoFatChain);
  }
  check(chained);
}

// Counts what the walk reports and cancels on request.
class CountingCallback : public CSilentBuildCallback {
 public:
  explicit CountingCallback(int cancel_after = -1) : cancelAfter_(cancel_after) {}
  int StepForward(int64_t n) override {
    steps += n;
    return cancelAfter_ >= 0 && steps >= cancelAfter_ ? -1 : 0;
  }
  int Finish() override {
    ++finished;
    return 0;
  }
  int64_t GetStepTotal() override { return total; }
  int64_t SetStepTotal(int64_t n) override {
    total = n;
    return 0;
  }
  int64_t total = 1;
  int64_t steps = 0;
  int finished = 0;

 private:
  int cancelAfter_;
};

TEST_F(Exfat4kTest, ProgressCountsEveryFolderReadAndCancelStops) {
  CMemoryDev dev(image_);
  CountingCallback counting;
  FileTreePtr<> tree(BuildExfatTree(&dev, &counting));
  ASSERT_NE(tree, nullptr);
  // live, docs, old project, old project/sub, nested, nested/a, nested/a/b,
  // frag; then one step per read of the free-cluster sweep.
  EXPECT_GT(counting.steps, 8);
  EXPECT_EQ(counting.total, 1 + counting.steps);
  EXPECT_EQ(counting.finished, 1);

  // Cancelled while folders are read, and during the sweep.
  for (int at : {2, 10}) {
    CountingCallback cancelling(at);
    EXPECT_EQ(BuildExfatTree(&dev, &cancelling), nullptr);
    EXPECT_EQ(cancelling.steps, at);
    EXPECT_EQ(cancelling.finished, 1);
  }
}

// Free clusters are looked through only for a deleted folder's entries:
// without a deleted folder, sets standing in free clusters (here, those of
// the files of a folder whose own entry set was wiped) are not taken.
TEST(ExfatFreeClusterSweep, NothingTakenWithoutADeletedFolder) {
  auto image = LoadFixtureImage("exfat-512");
  const ImageLayout layout = LayoutOf(image);
  const size_t at = FindEntrySet(image, layout.boot.rootCluster, u"gone");
  ASSERT_NE(at, std::string::npos);
  std::fill_n(image.begin() + static_cast<ptrdiff_t>(at), 32 * (image[at + 1] + 1), 0);
  auto tree = BuildFromImage(image);
  ASSERT_NE(tree, nullptr);
  for (const auto& [path, f] : Flatten(tree.get())) EXPECT_EQ(path.rfind("many", 0), 0u) << path;
}

// Sets in a free cluster that no deleted folder's clusters come before have
// no folder to join: they go into "LOST DIR".
TEST(ExfatFreeClusterSweep, SetsWithNoFolderGoIntoLostDir) {
  auto image = LoadFixtureImage("exfat-512");
  const ImageLayout layout = LayoutOf(image);
  uint32_t gone = 0;
  {
    auto tree = BuildFromImage(image);
    ASSERT_NE(tree, nullptr);
    gone = Flatten(tree.get())["gone"].props->GetFirstCluster();
  }
  const AllocationBitmap bitmap(std::vector<uint8_t>(
      image.begin() + static_cast<ptrdiff_t>(layout.ClusterOffset(2)),
      image.begin() + static_cast<ptrdiff_t>(layout.ClusterOffset(2) + layout.boot.BitmapBytes())));
  uint32_t free_cluster = kFirstCluster;
  while (free_cluster < gone && bitmap.IsClusterUsed(free_cluster)) ++free_cluster;
  ASSERT_LT(free_cluster, gone);
  const size_t cluster_bytes = static_cast<size_t>(layout.boot.ClusterBytes());
  std::copy_n(image.begin() + static_cast<ptrdiff_t>(layout.ClusterOffset(gone)), cluster_bytes,
              image.begin() + static_cast<ptrdiff_t>(layout.ClusterOffset(free_cluster)));
  auto tree = BuildFromImage(image);
  ASSERT_NE(tree, nullptr);
  auto found = Flatten(tree.get());
  for (const char* path : {"gone/one.txt", "gone/two.bin", "LOST DIR/one.txt", "LOST DIR/two.bin"})
    EXPECT_TRUE(found.count(path)) << path;
  EXPECT_TRUE(found["LOST DIR"].folder);
  EXPECT_TRUE(found["LOST DIR"].deleted);
}

// Random bytes in every free cluster but the deleted folders' own add
// nothing: a set is taken only when its checksum holds.
TEST(ExfatFreeClusterSweep, RandomFreeClustersAddNothing) {
  for (const char* name : {"exfat-512", "exfat-lost"}) {
    const auto original = LoadFixtureImage(name);
    std::set<std::string> before;
    std::set<uint32_t> folders;
    {
      auto tree = BuildFromImage(original);
      ASSERT_NE(tree, nullptr);
      for (const auto& [path, f] : Flatten(tree.get())) {
        before.insert(path);
        if (f.folder && f.deleted && path.find('/') == std::string::npos) folders.insert(f.props->GetFirstCluster());
      }
    }
    auto image = original;
    const ImageLayout layout = LayoutOf(image);
    const AllocationBitmap bitmap(std::vector<uint8_t>(
        image.begin() + static_cast<ptrdiff_t>(layout.ClusterOffset(2)),
        image.begin() + static_cast<ptrdiff_t>(layout.ClusterOffset(2) + layout.boot.BitmapBytes())));
    std::mt19937 rng(20240701);
    for (uint32_t c = kFirstCluster; c < kFirstCluster + layout.boot.clusterCount; ++c) {
      if (bitmap.IsClusterUsed(c) || folders.count(c)) continue;
      const size_t from = static_cast<size_t>(layout.ClusterOffset(c));
      for (size_t i = 0; i < layout.boot.ClusterBytes() && from + i < image.size(); ++i)
        image[from + i] = static_cast<uint8_t>(rng());
    }
    auto tree = BuildFromImage(image);
    ASSERT_NE(tree, nullptr);
    for (const auto& [path, f] : Flatten(tree.get())) EXPECT_TRUE(before.count(path)) << name << ": " << path;
  }
}

TEST(ExfatProbe, RecognisesTheVolumeItsSizeAndLabel) {
  RegisterFileSystem(&kExfatFileSystem);
  auto image = LoadFixtureImage("exfat-4k");
  // The volume inside a disk, 2048 sectors in.
  std::vector<uint8_t> disk(2048 * 512, 0);
  disk.insert(disk.end(), image.begin(), image.end());
  CMemoryDev dev(disk);
  FileSystemProbe probe;
  ASSERT_EQ(ProbeFileSystem(dev, 2048, probe), ProbeResult::kFound);
  EXPECT_EQ(probe.fileSystemType, FS_EXFAT);
  EXPECT_EQ(probe.sizeSectors, 8192u);
  EXPECT_EQ(probe.label, u"UNDELETE");
  EXPECT_EQ(ProbeExfat(dev, 0, probe), ProbeResult::kNotThis);

  // A label entry that cannot be right leaves the label empty; the volume
  // is still listed as exFAT.
  const auto layout = LayoutOf(image);
  disk[2048 * 512 + layout.ClusterOffset(layout.boot.rootCluster) + 1] = 16;
  CMemoryDev bad_label(disk);
  ASSERT_EQ(ProbeFileSystem(bad_label, 2048, probe), ProbeResult::kFound);
  EXPECT_EQ(probe.fileSystemType, FS_EXFAT);
  EXPECT_TRUE(probe.label.empty());
}

}  // namespace
