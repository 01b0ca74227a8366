// The operations the front ends call: a volume named on the command line
// or picked in a list is read by the reader its file system registered, and
// what no reader can read is refused with the user's text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/texts.h"
#include "core/file_systems.h"
#include "core/operations.h"
#include "core/selection.h"
#include "core/volumes.h"
#include "exfat/exfat_probe.h"
#include "fat/fat_register.h"
#include "model/file_properties.h"
#include "model/silent_callbacks.h"
#include "ntfs/ntfs_register.h"
#include "platform/file_output.h"
#include "platform/raw_device.h"
#include "platform/system.h"
#include "storage/memory_dev.h"
#include "support/test_support.h"

namespace {

class CoreOperations : public ::testing::Test {
 protected:
  void SetUp() override { core::RegisterFileSystems(); }

  // The fixture image of one volume, resolved as the command line names it.
  core::ChosenVolume Resolve(const std::string& fixture) {
    const std::string image =
        testsupport::Unpack(testsupport::FixturesDir() + "/" + fixture, tmp_.path());
    EXPECT_FALSE(image.empty()) << fixture;
    core::ChosenVolume volume;
    std::string error;
    EXPECT_TRUE(core::ResolveVolume(image, {}, listing_, volume, error)) << error;
    return volume;
  }

  static size_t CountFiles(CFileNode* root) {
    size_t n = 0;
    std::vector<CFileNode*> stack{root};
    while (!stack.empty()) {
      CFileNode* node = stack.back();
      stack.pop_back();
      for (CFileNode* c = node->FirstChild(); c; c = c->NextSibling()) {
        if (c->GetProperties() != nullptr && !IsFolder(*c->GetProperties())) ++n;
        stack.push_back(c);
      }
    }
    return n;
  }

  testsupport::TempDir tmp_;
  core::VolumeListing listing_;
};

// Each file system's reader is found through its descriptor; the deleted
// view keeps deleted files only, under a made-up root over the volume.
TEST_F(CoreOperations, EveryFileSystemIsReadByItsOwnReader) {
  for (const char* fixture : {"fat/fat16.img.gz", "ntfs/ntfs-fixture.img.gz", "exfat/exfat-4k.img.gz"}) {
    SCOPED_TRACE(fixture);
    core::ChosenVolume volume = Resolve(fixture);
    CSilentBuildCallback callback;
    std::string error;
    int pumped = 0;
    FileTreePtr<> whole = core::ReadVolumeTree(volume, &callback, [&] { ++pumped; }, error);
    ASSERT_NE(whole, nullptr) << error;
    EXPECT_EQ(whole->GetFileSystemType(), volume.fileSystemType);
    EXPECT_GE(pumped, 1);  // the read ran beside the pump
    FileTreePtr<> deleted = core::ReadDeletedFiles(volume, &callback, {}, error);
    ASSERT_NE(deleted, nullptr) << error;
    EXPECT_GT(CountFiles(deleted.get()), 0u);
    // Never more than the reader gave (the FAT reader already leaves live
    // files out; the NTFS one does not).
    EXPECT_LE(CountFiles(deleted.get()), CountFiles(whole.get()));
  }
}

// A volume no reader can read is refused with the text the user sees, not
// with an empty tree.
TEST_F(CoreOperations, EncryptedAndUnknownVolumesAreRefusedWithTheirTexts) {
  struct Case {
    FileSystemType type;
    int text;
  };
  for (Case c : {Case{FS_BITLOCKER, 387}, Case{FS_UNKNOWN, 280}, Case{FS_RAW, 280}}) {
    core::ChosenVolume volume;
    volume.device = std::make_shared<CMemoryDev>(std::vector<uint8_t>(64 * 512), DEVICE_VOLUME);
    volume.fileSystemType = c.type;
    std::string error;
    EXPECT_EQ(core::ReadDeletedFiles(volume, nullptr, {}, error), nullptr);
    EXPECT_EQ(error, LoadText(c.text));
  }
}

// A disk image with neither a partition table nor a file system (a card
// whose table was wiped) is one volume of unknown file system over the whole
// image. Named by its number, as IMAGE:1 or as the image itself, it opens as
// a device that reads the image's bytes (what a deep scan needs), while the
// existing-volume readers refuse it with the user's text.
TEST_F(CoreOperations, DiskWithoutVolumesIsOneUnknownVolume) {
  constexpr uint64_t kSectors = 2048;
  std::vector<uint8_t> bytes(kSectors * 512);
  std::mt19937 random(11);
  for (uint64_t sector : {uint64_t{1}, uint64_t{700}, kSectors - 1})
    for (size_t i = 0; i < 512; ++i) bytes[sector * 512 + i] = static_cast<uint8_t>(random());
  const std::string image = tmp_.File("wiped.img");
  ASSERT_TRUE(testsupport::WriteFile(image, bytes));

  // Its number counts the machine's own volumes first, as the command line
  // does. Loop devices of tests running beside this one may come and go
  // between listing and resolving, so a number that went stale is looked up
  // again.
  std::string error;
  auto numberOfImage = [&]() -> std::string {
    core::VolumeListing listing;
    if (!core::ListAllVolumes({image}, false, listing, error)) return {};
    size_t number = 0;
    for (size_t i = 0; i < listing.items.size(); ++i)
      if (core::ItemDiskPath(listing.items[i]) == image) {
        EXPECT_EQ(number, 0u) << "the image is listed more than once";
        number = i + 1;
      }
    return number == 0 ? std::string() : std::to_string(number);
  };
  for (const std::string& spec : {std::string("number"), image + ":1", image}) {
    SCOPED_TRACE(spec);
    auto listing = std::make_unique<core::VolumeListing>();  // owns the disks the volume reads
    core::ChosenVolume volume;
    if (spec == "number") {
      for (int attempt = 0; attempt < 3 && volume.source != image; ++attempt) {
        const std::string number = numberOfImage();
        ASSERT_FALSE(number.empty()) << error;
        volume = core::ChosenVolume{};
        listing = std::make_unique<core::VolumeListing>();
        ASSERT_TRUE(core::ResolveVolume(number, {image}, *listing, volume, error)) << error;
      }
    } else {
      ASSERT_TRUE(core::ResolveVolume(spec, {image}, *listing, volume, error)) << error;
    }
    EXPECT_EQ(volume.fileSystemType, FS_UNKNOWN);
    EXPECT_EQ(volume.source, image);
    EXPECT_TRUE(volume.sourceIsImage);
    EXPECT_EQ(core::ItemStartSector(volume.item), 0u);
    ASSERT_TRUE(volume.device);
    ASSERT_EQ(volume.device->GetSectorCount(), kSectors);
    std::vector<uint8_t> read(bytes.size());
    ASSERT_TRUE(volume.device->ReadSectors(read.data(), 0, kSectors));
    EXPECT_TRUE(read == bytes);
    EXPECT_EQ(core::ReadDeletedFiles(volume, nullptr, {}, error), nullptr);
    EXPECT_EQ(error, LoadText(280));
  }
}

// A volume whose boot sector promises a file system that is not there gives
// no tree and says so.
TEST_F(CoreOperations, NothingUsableIsAFailureWithAMessage) {
  core::ChosenVolume volume;
  volume.device = std::make_shared<CMemoryDev>(std::vector<uint8_t>(64 * 512), DEVICE_VOLUME);
  volume.fileSystemType = FS_NTFS;
  std::string error;
  EXPECT_EQ(core::ReadDeletedFiles(volume, nullptr, {}, error), nullptr);
  EXPECT_FALSE(error.empty());
}

// Every file system's recognition test answers in three ways: its own
// volume is found, another's is "not this", and a boot sector that cannot
// be read is "cannot read", never "not this". exFAT keeps a backup of its
// boot region 12 sectors in, so only losing both makes it unreadable.
TEST_F(CoreOperations, ProbesTellAFailedReadFromAForeignVolume) {
  const struct {
    const char* fixture;
    FileSystemType type;
  } volumes[] = {
      {"fat/fat16.img.gz", FS_FAT16}, {"ntfs/ntfs-fixture.img.gz", FS_NTFS}, {"exfat/exfat-4k.img.gz", FS_EXFAT}};
  const struct {
    const char* name;
    FileSystemProbeFn probe;
    std::vector<FileSystemType> types;  // what it recognises
  } probes[] = {{"NTFS", &ntfs::ProbeNtfs, {FS_NTFS}},
                {"FAT", &fat::ProbeFatFileSystem, {FS_FAT12, FS_FAT16, FS_FAT32}},
                {"exFAT", &exfat::ProbeExfat, {FS_EXFAT}},
                {"BitLocker", &ProbeBitLocker, {FS_BITLOCKER}}};
  const struct {
    const char* name;
    uint64_t failFirst, failCount;
  } damage[] = {{"intact", 0, 0}, {"boot sector fails", 0, 1}, {"both exFAT boot regions fail", 0, 24}};
  for (const auto& v : volumes) {
    const std::string image = testsupport::Unpack(testsupport::FixturesDir() + "/" + v.fixture, tmp_.path());
    ASSERT_FALSE(image.empty()) << v.fixture;
    for (const auto& d : damage) {
      CMemoryDev dev(testsupport::ReadFile(image));
      if (d.failCount != 0) dev.FailRange(d.failFirst, d.failCount);
      for (const auto& p : probes) {
        SCOPED_TRACE(std::string(v.fixture) + ", " + d.name + ", " + p.name + " test");
        FileSystemProbe out;
        const ProbeResult answer = p.probe(dev, 0, out);
        const bool own = std::find(p.types.begin(), p.types.end(), v.type) != p.types.end();
        const bool backupSaves = v.type == FS_EXFAT && own && d.failCount == 1;
        const ProbeResult want = d.failCount == 0 || backupSaves ? (own ? ProbeResult::kFound : ProbeResult::kNotThis)
                                                                 : ProbeResult::kCannotRead;
        EXPECT_EQ(answer, want);
        if (answer == ProbeResult::kFound) {
          EXPECT_EQ(out.fileSystemType, v.type);
        }
      }
      FileSystemProbe out;
      EXPECT_EQ(ProbeFileSystem(dev, 0, out), d.failCount == 0 || (v.type == FS_EXFAT && d.failCount == 1)
                                                  ? ProbeResult::kFound
                                                  : ProbeResult::kCannotRead)
          << v.fixture << ", " << d.name;
    }
  }
}

// A disk of the machine that the system would not open is named in the
// listing with the system's reason, rather than silently missing from it.
TEST(VolumeListing, ADiskThatDoesNotOpenIsNamedWithItsReason) {
#ifdef _WIN32
  GTEST_SKIP() << "the machine is made of Linux's /sys and /dev, which Windows does not read";
#endif
  testsupport::TempDir root;
  // The kernel lists the disk, but its device node is gone.
  std::filesystem::create_directories(root.path() + "/sys/block/sdq");
  std::filesystem::create_directories(root.path() + "/dev");
  platform::SetSystemRoot(root.path());
  core::VolumeListing listing;
  std::string error;
  const bool listed = core::ListAllVolumes({}, false, listing, error);
  platform::SetSystemRoot("");
  platform::ResetDiskList(false);
  ASSERT_TRUE(listed) << error;
  EXPECT_TRUE(listing.items.empty());
  ASSERT_EQ(listing.unopened.size(), 1u);
  EXPECT_EQ(listing.unopened[0].path, root.path() + "/dev/sdq");
  int err = 0;
  EXPECT_EQ(platform::OpenRawDevice(root.path() + "/dev/sdq", &err), nullptr);
  EXPECT_EQ(listing.unopened[0].reason, platform::ErrorText(err));
}

// Where volumes have drive letters, "E:" names the volume E (not the
// current folder of drive E); elsewhere the text is a path like any other.
TEST(VolumeNames, ADriveLetterStandsForItsVolume) {
  const bool letters = platform::HostHasWindowsNames();
  const struct {
    const char* name;
    const char* windows;
  } cases[] = {
      {"E:", "\\\\.\\E:"}, {"e:", "\\\\.\\E:"}, {"E:\\", "\\\\.\\E:"}, {"E:/", "\\\\.\\E:"},
      {"E:\\disk.img", "E:\\disk.img"}, {"EE:", "EE:"}, {"1:", "1:"}, {"disk.img:2", "disk.img:2"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::VolumeDeviceOfName(c.name), letters ? c.windows : c.name) << c.name;
}

// Saving a volume read from an image file never counts as writing to the
// source, and the save writes every deleted file it selected.
TEST_F(CoreOperations, SaveSelectedFilesWritesTheSelection) {
  core::ChosenVolume volume = Resolve("fat/fat16.img.gz");
  EXPECT_FALSE(core::DestinationOnSourceDevice(volume, tmp_.path()));
  std::string error;
  FileTreePtr<> view = core::ReadDeletedFiles(volume, nullptr, {}, error);
  ASSERT_NE(view, nullptr) << error;
  view->SetCheckState(view.get(), false, CHECK_SELECTED);
  const std::string destination = tmp_.File("out/nested");
  ASSERT_TRUE(core::MakeDestinationFolders(destination));
  CSilentRecoverCallback callback;
  const core::SaveOutcome outcome = core::SaveSelectedFiles(volume, view->FirstChild(), destination, &callback, {});
  EXPECT_TRUE(outcome.started);
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_EQ(outcome.toSave, CountFiles(view.get()));
  EXPECT_EQ(outcome.folder.rfind(destination, 0), 0u) << outcome.folder;
}

// Paths of every node below `root`, folders with a trailing "/".
std::vector<std::string> PathsOf(CFileNode* root) {
  std::vector<std::string> out;
  std::vector<std::pair<CFileNode*, std::string>> stack{{root, ""}};
  while (!stack.empty()) {
    auto [node, path] = stack.back();
    stack.pop_back();
    for (CFileNode* c = node->FirstChild(); c; c = c->NextSibling()) {
      const IFileProperties* p = c->GetProperties();
      std::string name = path + "/" + text::ToUtf8(NameOf(*p));
      out.push_back(IsFolder(*p) ? name + "/" : name);
      stack.emplace_back(c, name);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Deleted folders that lead to no file reach a browser (kKeep) but not a
// listing of what can be saved (kDrop); the volume's own folder stays.
TEST_F(CoreOperations, FoldersThatLeadToNoFileAreDroppedOnlyWhenAskedFor) {
  core::ChosenVolume volume = Resolve("fat/empty-folders.img.gz");
  std::string error;
  FileTreePtr<> kept = core::ReadDeletedFiles(volume, nullptr, {}, error);
  ASSERT_NE(kept, nullptr) << error;
  const std::vector<std::string> all = PathsOf(kept->FirstChild());
  // (The view already leaves out deleted folders that held nothing at
  // all; the ones that led to empty files only stay for a browser.)
  for (const char* folder : {"/GoneFolder/", "/GoneFolder/HollowFolder/"})
    EXPECT_NE(std::find(all.begin(), all.end(), folder), all.end()) << folder;

  FileTreePtr<> dropped = core::ReadDeletedFiles(volume, nullptr, {}, error, core::EmptyFolders::kDrop);
  ASSERT_NE(dropped, nullptr) << error;
  EXPECT_EQ(PathsOf(dropped->FirstChild()), (std::vector<std::string>{"/KeepFolder/", "/KeepFolder/kept-file.txt"}));

  // A volume with nothing left to save keeps its own folder.
  CFileNode* volumeRoot = dropped->FirstChild();
  DeleteTree(volumeRoot->FirstChild());
  ASSERT_EQ(volumeRoot->FirstChild(), nullptr);
  core::DropFoldersWithoutFiles(volumeRoot);
  EXPECT_EQ(dropped->FirstChild(), volumeRoot);
}

// Made-up found files with each condition: which of them a save leaves
// out, with and without "intact only", and what the counters and the
// folders' check states say afterwards.
TEST(CoreSelection, FilesNotToSaveAreUntickedAndCounted) {
  auto* rootProps = new CMyFileProperties;
  rootProps->SetAttributes(ATTR_DIRECTORY);
  FileTreePtr<> root(new CFileSystemNode(rootProps));
  auto folder = [&](CFileNode* parent, const char16_t* name) {
    auto* p = new CMyFileProperties;
    p->SetName(name);
    p->SetAttributes(ATTR_DIRECTORY);
    p->SetValidFields(FIELDS_FILE_SYSTEM);
    auto* n = new CFileNode(p);
    parent->AppendChild(n);
    return n;
  };
  struct Made {
    const char16_t* name;
    FileCondition condition;
    bool deleted;
    bool savedAlways;      // ticked after UntickFilesNotToSave(false)
    bool savedIntactOnly;  // ticked after UntickFilesNotToSave(true)
  };
  const Made made[] = {
      {u"intact", FileCondition::kIntact, true, true, true},
      {u"partly", FileCondition::kPartlyOverwritten, true, true, false},
      {u"overwritten", FileCondition::kOverwritten, true, true, false},
      {u"nodata", FileCondition::kNoData, true, false, false},
      {u"unknown", FileCondition::kUnknown, true, true, true},
      // A live file is never left out for its condition.
      {u"live-partly", FileCondition::kPartlyOverwritten, false, true, true},
  };
  CFileNode* mixed = folder(root.get(), u"mixed");
  CFileNode* gone = folder(root.get(), u"gone");
  std::vector<CFileNode*> files;
  for (const Made& m : made) {
    auto* p = new CMyFileProperties;
    p->SetName(m.name);
    p->SetSize(100);
    p->SetValidFields(FIELDS_FILE_SYSTEM);
    p->SetState(m.deleted ? ENTRY_DELETED : 0);
    p->SetCondition(m.condition);
    files.push_back(new CFileNode(p));
    mixed->AppendChild(files.back());
  }
  // A folder holding only a file whose data is gone ends up unticked.
  auto* lost = new CMyFileProperties;
  lost->SetName(u"lost");
  lost->SetSize(100);
  lost->SetValidFields(FIELDS_FILE_SYSTEM);
  lost->SetState(ENTRY_DELETED);
  lost->SetCondition(FileCondition::kNoData);
  gone->AppendChild(new CFileNode(lost));

  for (bool intactOnly : {false, true}) {
    SCOPED_TRACE(intactOnly ? "intact only" : "all");
    core::SelectAllFiles(root.get());
    const core::LeftOutFiles left = core::UntickFilesNotToSave(root.get(), intactOnly);
    EXPECT_EQ(left.noData, 2u);
    EXPECT_EQ(left.notIntact, intactOnly ? 2u : 0u);
    uint64_t ticked = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      const bool want = intactOnly ? made[i].savedIntactOnly : made[i].savedAlways;
      EXPECT_EQ(CheckStateOf(files[i]) == CHECK_SELECTED, want) << text::ToUtf8(made[i].name);
      ticked += want ? 1 : 0;
    }
    EXPECT_EQ(CheckStateOf(mixed), CHECK_PARTLY);
    EXPECT_EQ(CheckStateOf(gone), CHECK_NONE);
    SelectionStats stats;
    root->GetStats(&stats);
    EXPECT_EQ(stats.selectedFiles, ticked);
    EXPECT_EQ(core::FilesToSave(root.get()), ticked);
  }
  // A save counts out a file whose data is gone even when it is ticked.
  core::SelectAllFiles(root.get());
  EXPECT_EQ(core::FilesToSave(root.get()), files.size() - 1);
}

}  // namespace

namespace {

// A made-up machine under a test root: sysfs with its partitions and
// device-mapper, md, loop and btrfs links, /dev nodes (plain files and
// /dev/mapper links), and a mount table whose mount points are real folders
// of the test, so the destination check can be run against each kind of
// mount without a single real one.
class FakeMachine {
 public:
  FakeMachine() {
    mnt_ = std::filesystem::canonical(root_.path()).string() + "/mnt";
    for (const char* disk : {"sda", "sdb", "sdc", "sdd", "sde", "nvme0n1"}) Device(std::string("pci/") + disk);
    for (const char* part : {"sda/sda1", "sda/sda2", "sdb/sdb1", "sdb/sdb2", "sdc/sdc1", "sdd/sdd1", "sde/sde1",
                             "nvme0n1/nvme0n1p1"}) {
      Device(std::string("pci/") + part);
      Write("sys/devices/pci/" + std::string(part) + "/partition", "1");
    }
    for (const char* v : {"dm-0", "dm-1", "md0", "loop0"}) Device(std::string("virtual/block/") + v);
    Slave("virtual/block/dm-0", "pci/sdb/sdb2");            // LVM on sdb2
    Slave("virtual/block/md0", "pci/sda/sda2");             // RAID 1 over sda2 ...
    Slave("virtual/block/md0", "pci/nvme0n1/nvme0n1p1");    // ... and nvme0n1p1
    Slave("virtual/block/dm-1", "virtual/block/md0");       // dm-crypt on the RAID
    Write("sys/devices/virtual/block/loop0/loop/backing_file", mnt_ + "/fuse/disk.img (deleted)\n");
    // A btrfs over sdc1 and sde1.
    const std::string btrfs = "sys/fs/btrfs/5b3e6a3c-0c7e-4a39-9c38-2d1e0c1d1d1d/devices/";
    Link(btrfs + "sdc1", "sys/devices/pci/sdc/sdc1");
    Link(btrfs + "sde1", "sys/devices/pci/sde/sde1");
    Link("dev/mapper/vg-data", "dev/dm-0");
    Link("dev/mapper/secret", "dev/dm-1");

    for (const char* m : {"fuse", "btrfs/subvolume/inner", "lvm", "raid", "crypt", "loop", "fuseimage", "other",
                          "tmpfs", "sshfs"})
      std::filesystem::create_directories(mnt_ + "/" + m);
    Write("mnt/fuse/disk.img", "");
    Write("mnt/raid/card.img", "");
    std::string table;
    int id = 30;
    auto mount = [&](const std::string& devno, const std::string& point, const std::string& type,
                     const std::string& source) {
      table += std::to_string(id++) + " 1 " + devno + " / " + mnt_ + "/" + point + " rw,relatime shared:1 - " + type +
               " " + source + " rw\n";
    };
    mount("0:52", "fuse", "fuseblk", "/dev/sdb1");
    mount("0:53", "btrfs", "btrfs", "/dev/sdc1");
    mount("253:0", "lvm", "ext4", "/dev/mapper/vg-data");
    mount("9:0", "raid", "ext4", "/dev/md0");
    mount("253:1", "crypt", "ext4", "/dev/mapper/secret");
    mount("7:0", "loop", "ext4", "/dev/loop0");
    mount("0:60", "fuseimage", "fuse.exfat", mnt_ + "/raid/card.img");
    mount("8:49", "other", "ext4", "/dev/sdd1");
    mount("0:30", "tmpfs", "tmpfs", "tmpfs");
    mount("0:61", "sshfs", "fuse.sshfs", "user@host:/srv");
    Write("proc/self/mountinfo", table);
  }

  const std::string& root() const { return root_.path(); }
  std::string Mnt(const std::string& rel) const { return mnt_ + "/" + rel; }

 private:
  // A block device's sysfs folder, its class link and its /dev node.
  void Device(const std::string& rel) {
    const std::string name = rel.substr(rel.rfind('/') + 1);
    std::filesystem::create_directories(root_.File("sys/devices/" + rel));
    Link("sys/class/block/" + name, "sys/devices/" + rel);
    Write("dev/" + name, "");
  }
  void Slave(const std::string& holder, const std::string& slave) {
    Link("sys/devices/" + holder + "/slaves/" + slave.substr(slave.rfind('/') + 1), "sys/devices/" + slave);
  }
  void Link(const std::string& rel, const std::string& target_rel) {
    std::filesystem::create_directories(std::filesystem::path(root_.File(rel)).parent_path());
    std::filesystem::create_symlink(root_.File(target_rel), root_.File(rel));
  }
  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(root_.File(rel)).parent_path());
    std::ofstream(root_.File(rel)) << text;
  }

  testsupport::TempDir root_;
  std::string mnt_;
};

}  // namespace

// The destination is refused whenever its file system writes to a disk the
// volume lies on, however many layers stand between them: FUSE and btrfs
// mounts (whose device number names no disk), each member of a btrfs over
// two disks, LVM, dm-crypt on md RAID, a loop device whose backing file is on
// the disk, an image mounted through FUSE. Other disks and mounts without a
// device (tmpfs, network) are accepted.
TEST(DestinationCheck, RefusedThroughEveryLayerOfTheMountTable) {
#ifdef _WIN32
  GTEST_SKIP() << "the machine is made of Linux's /sys, /dev and mount tables, which Windows does not read";
#endif
  FakeMachine machine;
  platform::SetSystemRoot(machine.root());
  struct Case {
    const char* source;
    const char* destination;  // under the made-up mounts; need not exist yet
    bool refused;
  } cases[] = {
      {"/dev/sdb", "fuse/rescue/new", true},
      {"/dev/sdb1", "fuse", true},
      {"/dev/sda", "fuse", false},
      {"/dev/sdc", "btrfs/subvolume/inner/rescue", true},
      {"/dev/sde", "btrfs", true},
      {"/dev/sdd", "btrfs", false},
      {"/dev/sdb", "lvm", true},
      {"/dev/sdb2", "lvm/x", true},
      {"/dev/sda", "lvm", false},
      {"/dev/nvme0n1", "raid", true},
      {"/dev/sda1", "raid", true},
      {"/dev/sdb", "raid", false},
      {"/dev/nvme0n1", "crypt/rescue", true},
      {"/dev/sdb", "loop", true},
      {"/dev/sda", "loop", false},
      {"/dev/loop0", "loop/rescue", true},
      // Reading a loop device never writes its backing file's disk.
      {"/dev/loop0", "fuse", false},
      {"/dev/sda", "fuseimage", true},
      {"/dev/sdb", "fuseimage", false},
      {"/dev/mapper/vg-data", "fuse", true},
      {"/dev/dm-1", "raid", true},
      {"/dev/sdd", "other/deeper/still", true},
      {"/dev/sdd", "tmpfs", false},
      {"/dev/sdb", "sshfs", false},
  };
  for (const auto& c : cases) {
    core::ChosenVolume volume;
    volume.source = c.source;
    volume.sourceIsImage = false;
    EXPECT_EQ(core::DestinationOnSourceDevice(volume, machine.Mnt(c.destination)), c.refused)
        << c.source << " -> " << c.destination;
  }
  platform::SetSystemRoot("");
}

// A volume of dynamic disks lies on each of its member disks: a destination
// on the second member is refused as one on the first is, also when the
// first member is an image.
TEST(DestinationCheck, EveryMemberDiskOfADynamicVolumeCounts) {
#ifdef _WIN32
  GTEST_SKIP() << "the machine is made of Linux's /sys, /dev and mount tables, which Windows does not read";
#endif
  FakeMachine machine;
  platform::SetSystemRoot(machine.root());
  testsupport::TempDir images;
  ASSERT_TRUE(testsupport::WriteFile(images.File("first.img"), std::vector<uint8_t>(4096)));
  CDiskDev sda(machine.root() + "/dev/sda", 0), sdb(machine.root() + "/dev/sdb", 1), img(images.File("first.img"), 2);
  for (CDiskDev* first : {&sda, &img}) {
    core::ChosenVolume volume;
    volume.source = first->GetPath();
    volume.sourceIsImage = first == &img;
    volume.item.kind = DriveItemKind::kDynamicVolume;
    volume.item.extents = {{0, 8, first}, {0, 8, &sdb}};
    EXPECT_TRUE(core::DestinationOnSourceDevice(volume, machine.Mnt("lvm"))) << volume.source;  // LVM on sdb2
    EXPECT_FALSE(core::DestinationOnSourceDevice(volume, machine.Mnt("other"))) << volume.source;  // sdd
    volume.item.extents.pop_back();
    EXPECT_FALSE(core::DestinationOnSourceDevice(volume, machine.Mnt("lvm"))) << volume.source;
  }
  platform::SetSystemRoot("");
}

// What saving needs to know of a destination's file system: FUSE mounts are
// told apart by their source device's boot sector, others by their type.
TEST(DestinationCheck, KindOfMountByTypeAndByBootSector) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names a volume's file system itself; the Linux mount types and FUSE do not arise";
#endif
  testsupport::TempDir tmp;
  auto device = [&](const std::string& name, const std::string& head) {
    std::ofstream(tmp.File(name), std::ios::binary) << head;
    return tmp.File(name);
  };
  const std::string ntfs = device("ntfs", std::string("\xEB\x52\x90NTFS    ", 11) + std::string(501, '\0'));
  const std::string exfat = device("exfat", std::string("\xEB\x76\x90" "EXFAT   ", 11) + std::string(501, '\0'));
  const std::string fat = device("fat", std::string("\xEB\x3C\x90MSDOS5.0", 11) + std::string(501, '\0'));
  const std::string tiny = device("tiny", "\xEB\x52\x90NTFS");
  const struct {
    std::string type, source;
    platform::MountKind want;
  } cases[] = {
      {"vfat", "/dev/sdb1", platform::MountKind::kFat},
      {"msdos", "/dev/sdb1", platform::MountKind::kFat},
      {"ntfs3", "/dev/sdb1", platform::MountKind::kNtfs},
      {"ntfs", "/dev/sdb1", platform::MountKind::kNtfs},
      {"exfat", "/dev/sdb1", platform::MountKind::kExfat},
      {"ext4", ntfs, platform::MountKind::kOther},
      {"fuseblk", ntfs, platform::MountKind::kNtfs},
      {"fuseblk", exfat, platform::MountKind::kExfat},
      {"fuseblk", fat, platform::MountKind::kOther},
      {"fuseblk", tiny, platform::MountKind::kOther},
      {"fuseblk", tmp.File("missing"), platform::MountKind::kOther},
  };
  for (const auto& c : cases) {
    platform::MountEntry mount;
    mount.fs_type = c.type;
    mount.source = c.source;
    EXPECT_EQ(platform::KindOfMount(mount), c.want) << c.type << " " << c.source;
  }
}
