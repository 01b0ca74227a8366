#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "cli/listing.h"
#include "common/filetime.h"
#include "common/format.h"
#include "common/text.h"
#include "model/file_node.h"
#include "model/file_properties.h"
#include "platform/file_output.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

class CliList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    ASSERT_EQ(RunCommand("bash " + ShellQuote(FixturesDir() + "/make-partition-images.sh") + " " +
                         ShellQuote(dir_->path())),
              0);
    // A card whose partition table was wiped: zeros with scattered data
    // left, and nothing at sector 0.
    std::vector<uint8_t> wiped(kWipedSectors * 512);
    std::mt19937 random(3);
    for (uint64_t sector : {uint64_t{1}, uint64_t{2048}, uint64_t{9000}, kWipedSectors - 1})
      for (size_t i = 0; i < 512; ++i) wiped[sector * 512 + i] = static_cast<uint8_t>(random());
    ASSERT_TRUE(WriteFile(dir_->File("wiped.img"), wiped));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static int Cli(const std::string& args, std::string* out, bool with_stderr = false) {
    return RunCommand(ShellQuote(BRONTALIX_CLI) + " " + args + (with_stderr ? " 2>&1" : " 2>/dev/null"), out);
  }
  static constexpr uint64_t kWipedSectors = 16384;
  static TempDir* dir_;
};

TempDir* CliList::dir_ = nullptr;

}  // namespace

TEST_F(CliList, JsonListsEveryVolumeOfTheImages) {
  std::string out;
  ASSERT_EQ(Cli("list --images-only --json --image " + ShellQuote(dir_->File("mbr.img")) + " --image " +
                    ShellQuote(dir_->File("gpt.img")),
                &out),
            0);
  auto doc = nlohmann::json::parse(out);
  const auto& v = doc.at("volumes");
  ASSERT_EQ(v.size(), 5u);
  struct Want {
    uint64_t start, count;
    const char* disk;
  };
  const Want want[] = {{2048, 4096, "mbr.img"},
                       {10240, 4096, "mbr.img"},
                       {16384, 8192, "mbr.img"},
                       {2048, 8192, "gpt.img"},
                       {10240, 10240, "gpt.img"}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].at("number"), i + 1);
    EXPECT_EQ(v[i].at("startSector"), want[i].start);
    EXPECT_EQ(v[i].at("sectorCount"), want[i].count);
    EXPECT_EQ(v[i].at("capacityBytes"), want[i].count * 512);
    EXPECT_EQ(v[i].at("fileSystem"), "UNKNOWN");  // still listed: a damaged volume is worth a deep scan
    EXPECT_EQ(v[i].at("name"), "(*, UNKNOWN)");
    EXPECT_EQ(v[i].at("disk"), dir_->File(want[i].disk));
    EXPECT_EQ(v[i].at("information"), want[i].disk);
    EXPECT_EQ(v[i].at("mountPoint"), "");
    EXPECT_EQ(v[i].at("label"), "");
  }
}

// A disk without a partition table or a file system at sector 0 is one
// volume of unknown file system over the whole disk, so that a deep scan can
// reach it; a table whose partitions hold nothing still lists each of them,
// and a file system on the whole disk is still that volume.
TEST_F(CliList, DiskWithoutTableIsOneUnknownVolume) {
  const std::string fat16 = Unpack(FixturesDir() + "/fat/fat16.img.gz", dir_->path());
  ASSERT_FALSE(fat16.empty());
  std::string out;
  ASSERT_EQ(Cli("list --images-only --json --image " + ShellQuote(dir_->File("wiped.img")) + " --image " +
                    ShellQuote(dir_->File("mbr.img")) + " --image " + ShellQuote(fat16),
                &out),
            0);
  auto doc = nlohmann::json::parse(out);
  const auto& v = doc.at("volumes");
  struct Want {
    uint64_t start, count;
    const char* fileSystem;
    std::string disk;
  };
  const Want want[] = {{0, kWipedSectors, "UNKNOWN", dir_->File("wiped.img")},
                       {2048, 4096, "UNKNOWN", dir_->File("mbr.img")},
                       {10240, 4096, "UNKNOWN", dir_->File("mbr.img")},
                       {16384, 8192, "UNKNOWN", dir_->File("mbr.img")},
                       {0, 65536, "FAT16", fat16}};
  ASSERT_EQ(v.size(), std::size(want)) << out;
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].at("startSector"), want[i].start);
    EXPECT_EQ(v[i].at("sectorCount"), want[i].count);
    EXPECT_EQ(v[i].at("capacityBytes"), want[i].count * 512);
    EXPECT_EQ(v[i].at("fileSystem"), want[i].fileSystem);
    EXPECT_EQ(v[i].at("disk"), want[i].disk);
  }

  ASSERT_EQ(Cli("list --images-only --image " + ShellQuote(dir_->File("wiped.img")), &out), 0);
  EXPECT_NE(out.find("(*, UNKNOWN)"), std::string::npos) << out;
  EXPECT_NE(out.find("8.000 MB  UNKNOWN              0          16384"), std::string::npos) << out;
}

// The existing-volume readers refuse a volume whose file system is not
// recognised with the user's text, however the volume is named.
TEST_F(CliList, ScanAndRecoverRefuseAnUnknownVolume) {
  const std::string wiped = dir_->File("wiped.img");
  for (const std::string& spec : {wiped + ":1", wiped}) {
    SCOPED_TRACE(spec);
    std::string out;
    EXPECT_EQ(Cli("scan " + ShellQuote(spec), &out, true), 1);
    EXPECT_EQ(out, "brontalix-cli: The file system cannot be recognized.\n");
    out.clear();
    // Nothing is made on the destination for a volume that cannot be read.
    EXPECT_EQ(Cli("recover " + ShellQuote(spec) + " --to " + ShellQuote(dir_->File("out/new")), &out, true), 1);
    EXPECT_EQ(out, "brontalix-cli: The file system cannot be recognized.\n");
    EXPECT_NE(RunCommand("test -e " + ShellQuote(dir_->File("out"))), 0) << "a destination folder was made";
  }
}

TEST_F(CliList, TableShowsSizeText) {
  std::string out;
  ASSERT_EQ(Cli("list --images-only --image " + ShellQuote(dir_->File("gpt.img")), &out), 0);
  EXPECT_NE(out.find("4.000 MB"), std::string::npos) << out;
  EXPECT_NE(out.find("5.000 MB"), std::string::npos) << out;
}

// Images named together are the disks of one machine: a RAID-5 volume over
// three of them (and one of them missing) is one volume, listed with its kind
// and read by its list number.
TEST_F(CliList, ImagesTogetherMakeADynamicVolume) {
  if (TestdataDir().empty()) GTEST_SKIP() << "BRONTALIX_TESTDATA is not set";
  const std::string tar = TestdataDir() + "/mdbooth_libldm/ldm-data.tar.xz";
  TempDir tmp;
  ASSERT_EQ(RunCommand("tar -xJf " + ShellQuote(tar) + " -C " + ShellQuote(tmp.path()) +
                       " ldm-2003r2-raid5-1.img ldm-2003r2-raid5-2.img ldm-2003r2-raid5-3.img"),
            0);
  std::string all, two;
  for (int i = 1; i <= 3; ++i) {
    const std::string image = " --image " + ShellQuote(tmp.File("ldm-2003r2-raid5-" + std::to_string(i) + ".img"));
    all += image;
    if (i != 2) two += image;
  }
  for (const std::string& images : {all, two}) {
    std::string out;
    ASSERT_EQ(Cli("list --images-only --json" + images, &out), 0);
    const auto volumes = nlohmann::json::parse(out).at("volumes");
    ASSERT_EQ(volumes.size(), 1u) << out;
    EXPECT_EQ(volumes[0].at("dynamicVolume"), "RAID5");
    EXPECT_EQ(volumes[0].at("fileSystem"), "NTFS");
    EXPECT_EQ(volumes[0].at("label"), "Raid5");
    EXPECT_EQ(volumes[0].at("sectorCount"), 192512);
  }
  std::string table;
  ASSERT_EQ(Cli("list --images-only" + two, &table), 0);
  EXPECT_NE(table.find("RAID5: "), std::string::npos) << table;
  EXPECT_NE(table.find("missing disk"), std::string::npos) << table;
  // Its number in the machine's list (the real disks come first).
  std::string listing;
  ASSERT_EQ(Cli("list --json" + all, &listing), 0);
  int number = 0;
  const auto doc = nlohmann::json::parse(listing);
  for (const auto& v : doc.at("volumes"))
    if (v.value("dynamicVolume", std::string()) == "RAID5") number = v.at("number");
  ASSERT_GT(number, 0) << listing;
  std::string scan;
  EXPECT_EQ(Cli("scan " + std::to_string(number) + all, &scan), 0);
  EXPECT_NE(scan.find("Raid5(*, NTFS)"), std::string::npos) << scan;
}

TEST_F(CliList, ErrorsAndUsage) {
  std::string out;
  EXPECT_EQ(Cli("list --images-only --image /no/such/disk.img", &out, true), 1);
  // The reason is the system's own text.
  EXPECT_EQ(out, std::string("brontalix-cli: cannot open image '/no/such/disk.img': ") +
                     (platform::HostHasWindowsNames() ? "Path not found" : "No such file or directory") + "\n");
  out.clear();
  EXPECT_EQ(Cli("list --images-only --image " + ShellQuote(dir_->path()), &out, true), 1);  // a folder
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(Cli("list --no-such-flag", &out), 2);
  EXPECT_EQ(Cli("", &out), 2);
  EXPECT_EQ(Cli("frobnicate", &out), 2);
}

namespace {

struct ListedFile {
  bool deleted;
  uint64_t size;
  uint64_t modified;
  std::string sha256;
  std::string path;
};

// The fixture's list: deleted flag, size, modification time (Unix
// nanoseconds), SHA-256 (or "overwritten"), path.
std::vector<ListedFile> ReadFileList(const std::string& path) {
  std::vector<ListedFile> out;
  auto raw = testsupport::ReadFile(path);
  std::istringstream in(std::string(raw.begin(), raw.end()));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    ListedFile f;
    int deleted = 0;
    row >> deleted >> f.size >> f.modified >> f.sha256;
    row.get();
    std::getline(row, f.path);
    f.deleted = deleted != 0;
    if (!f.path.empty()) out.push_back(f);
  }
  return out;
}

class CliNtfs : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = dir_.File("ntfs.img");
    ASSERT_EQ(RunCommand("gzip -dc " + ShellQuote(FixturesDir() + "/ntfs/ntfs-fixture.img.gz") + " > " +
                         ShellQuote(image_)),
              0);
    files_ = ReadFileList(FixturesDir() + "/ntfs/ntfs-fixture.txt");
    ASSERT_FALSE(files_.empty());
  }
  TempDir dir_;
  std::string image_;
  std::vector<ListedFile> files_;
};

}  // namespace

TEST_F(CliNtfs, ScanListsTheDeletedFilesWithSizesAndTimes) {
  std::string out;
  ASSERT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " scan --json " + ShellQuote(image_) + " 2>/dev/null", &out), 0);
  auto doc = nlohmann::json::parse(out);
  EXPECT_EQ(doc.at("volume").at("fileSystem"), "NTFS");
  std::map<std::string, nlohmann::json> listed;
  for (const auto& f : doc.at("files")) listed[f.at("path").get<std::string>()] = f;
  for (const auto& f : files_) {
    SCOPED_TRACE(f.path);
    auto it = listed.find("/" + f.path);
    if (!f.deleted || f.size == 0) {
      // Live files never show; empty deleted files are left out.
      EXPECT_TRUE(it == listed.end());
      continue;
    }
    ASSERT_TRUE(it != listed.end());
    EXPECT_EQ(it->second.at("size"), f.size);
    EXPECT_EQ(it->second.at("deleted"), true);
    EXPECT_EQ(it->second.at("folder"), false);
    // The list keeps Unix nanoseconds.
    EXPECT_EQ(it->second.at("modified"),
              filetime::ToIso8601(filetime::FromUnix(static_cast<int64_t>(f.modified / 1000000000),
                                                     static_cast<uint32_t>(f.modified % 1000000000))));
  }
  for (const auto& [path, f] : listed) {
    if (!f.at("folder").get<bool>()) {
      EXPECT_TRUE(f.at("deleted").get<bool>()) << path;
    }
  }
}

TEST_F(CliNtfs, RecoverSavesTheDeletedFilesByteExact) {
  std::string dest = dir_.File("out");
  std::string out;
  int rc = RunCommand(ShellQuote(BRONTALIX_CLI) + " recover " + ShellQuote(image_) + " --to " + ShellQuote(dest) +
                          " 2>&1",
                      &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("files saved"), std::string::npos) << out;
  int checked = 0;
  for (const auto& f : files_) {
    if (!f.deleted || f.size == 0 || f.sha256 == "overwritten") continue;
    SCOPED_TRACE(f.path);
    std::string sum;
    ASSERT_EQ(RunCommand("sha256sum " + ShellQuote(dest + "/1 NTFS/" + f.path), &sum), 0);
    EXPECT_EQ(sum.substr(0, 64), f.sha256);
    ++checked;
  }
  EXPECT_GE(checked, 10);
}

TEST(CliRecover, RefusesADestinationOnTheScannedDevice) {
  TempDir dir;
  std::string image = dir.File("ntfs.img");
  ASSERT_EQ(RunCommand("gzip -dc " + ShellQuote(FixturesDir() + "/ntfs/ntfs-fixture.img.gz") + " > " +
                       ShellQuote(image)),
            0);
  std::string why;
  auto loop = LoopDevice::Attach(image, true, &why);
  if (!loop) GTEST_SKIP() << why;
  const std::string& dev = loop->path();
  std::string mnt = dir.File("mnt");
  RunCommand("mkdir -p " + ShellQuote(mnt));
  if (RunCommand("mount -t tmpfs -o size=1m tmpfs " + ShellQuote(mnt) + " 2>/dev/null") != 0)
    GTEST_SKIP() << "cannot mount here";
  RunCommand("umount " + ShellQuote(mnt));
  // A read-only mount of the loop device itself stands for "the destination
  // lies on the device being recovered".
  if (RunCommand("mount -o ro -t ntfs3 " + ShellQuote(dev) + " " + ShellQuote(mnt) + " 2>/dev/null") != 0 &&
      RunCommand("ntfs-3g -o ro " + ShellQuote(dev) + " " + ShellQuote(mnt) + " 2>/dev/null") != 0)
    GTEST_SKIP() << "cannot mount the NTFS image here";
  testsupport::UnmountOnExit unmount(mnt);
  std::string out;
  EXPECT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " recover " + ShellQuote(dev) + " --to " + ShellQuote(mnt) +
                           " 2>&1",
                       &out),
            1);
  EXPECT_NE(out.find("the device being recovered"), std::string::npos) << out;
}

TEST(CliRecover, RefusesBeforeMakingAnyFolderOnTheScannedDevice) {
  TempDir dir;
  std::string image = dir.File("ext2.img");
  if (RunCommand("truncate -s 4M " + ShellQuote(image) + " && mkfs.ext2 -q -F " + ShellQuote(image) +
                 " >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "mkfs.ext2 is missing";
  std::string why;
  auto loop = LoopDevice::Attach(image, false, &why);
  if (!loop) GTEST_SKIP() << why;
  const std::string& dev = loop->path();
  std::string mnt = dir.File("mnt");
  RunCommand("mkdir -p " + ShellQuote(mnt));
  // Writable, so a folder made there before the check would really land on the device.
  if (RunCommand("mount -t ext2 " + ShellQuote(dev) + " " + ShellQuote(mnt) + " 2>/dev/null") != 0)
    GTEST_SKIP() << "cannot mount ext2 here";
  testsupport::UnmountOnExit unmount(mnt);
  std::string out;
  EXPECT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " recover " + ShellQuote(dev) + " --to " +
                           ShellQuote(mnt + "/new/sub") + " 2>&1",
                       &out),
            1);
  EXPECT_NE(out.find("the device being recovered"), std::string::npos) << out;
  EXPECT_NE(RunCommand("test -e " + ShellQuote(mnt + "/new")), 0) << "a folder was made on the scanned device";
}

TEST(CliRecover, FilesWhoseTargetCannotBeCreatedCountAsFailed) {
#ifndef _WIN32
  // (Under Wine the shell's mount below tells whether it can be done.)
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
#endif
  TempDir dir;
  std::string image = dir.File("ntfs.img");
  ASSERT_EQ(
      RunCommand("gzip -dc " + ShellQuote(FixturesDir() + "/ntfs/ntfs-fixture.img.gz") + " > " + ShellQuote(image)), 0);
  // Room for the destination, the volume's folder and one file: every
  // further file fails when it is created, before any byte is written.
  std::string dest = dir.File("dest");
  RunCommand("mkdir -p " + ShellQuote(dest));
  if (RunCommand("mount -t tmpfs -o size=4m,nr_inodes=3 tmpfs " + ShellQuote(dest) + " 2>/dev/null") != 0)
    GTEST_SKIP() << "cannot mount here";
  testsupport::UnmountOnExit unmount(dest);
  std::string out;
  EXPECT_EQ(
      RunCommand(ShellQuote(BRONTALIX_CLI) + " recover " + ShellQuote(image) + " --to " + ShellQuote(dest) + " 2>&1",
                 &out),
      1)
      << out;
  EXPECT_NE(out.find("could not be saved"), std::string::npos) << out;
  // The message sends the user to the log by its full path.
  const std::string why = "the log tells why: ";
  const size_t at = out.find(why);
  ASSERT_NE(at, std::string::npos) << out;
  const std::string log = out.substr(at + why.size(), out.find('\n', at) - at - why.size());
  EXPECT_TRUE(std::filesystem::path(std::u8string(log.begin(), log.end())).is_absolute()) << log;
  EXPECT_FALSE(ReadFile(log).empty()) << log;
}

// A destination that fills up during a file: the file is removed again, and
// the total of bytes saved counts only the files that are there.
TEST(CliRecover, AFileThatFailsPartwayLeavesNothingAndCountsNoBytes) {
#ifndef _WIN32
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
#endif
  TempDir dir;
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.path()) +
                       " && truncate -s 64M v.img && mkfs.fat -F 32 v.img >/dev/null &&"
                       " for i in 1 2 3; do head -c 3000000 /dev/urandom >one && mcopy -i v.img one ::/file-$i.bin"
                       " || exit 1; done && rm one && mdel -i v.img '::/file-*.bin'"),
            0);
  // Room for one of the three files, not for two.
  const std::string dest = dir.File("dest");
  RunCommand("mkdir -p " + ShellQuote(dest));
  if (RunCommand("mount -t tmpfs -o size=4m tmpfs " + ShellQuote(dest) + " 2>/dev/null") != 0)
    GTEST_SKIP() << "cannot mount here";
  testsupport::UnmountOnExit unmount(dest);
  std::string out;
  EXPECT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " recover " + ShellQuote(dir.File("v.img")) + " --to " +
                           ShellQuote(dest) + " 2>&1",
                       &out),
            1)
      << out;
  EXPECT_NE(out.find("1 files saved (" + FormatSizeText(3000000) + ")"), std::string::npos) << out;
  EXPECT_NE(out.find("2 files could not be saved"), std::string::npos) << out;
  std::string listed;
  ASSERT_EQ(RunCommand("find " + ShellQuote(dest) + " -type f", &listed), 0);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1) << listed;
}

// Ctrl-C during a save: the program stops with exit code 130, says how many
// files it saved, and those stay whole on the destination; the one being
// written when the signal came is removed, and is no file that "could not be
// saved".
TEST(CliRecover, CtrlCStopsTheSaveAndKeepsTheFilesSavedSoFar) {
  TempDir dir;
  // 100 deleted files of 2 MB on a FAT32 volume made by mkfs.fat and mtools:
  // the save takes long enough to be interrupted between files, even on a
  // fast disk. File NNN is its number on a line, then the same random bytes;
  // only those bytes are kept to check the copies against.
  constexpr int kFiles = 100;
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.path()) +
                       " && truncate -s 240M v.img && mkfs.fat -F 32 v.img >/dev/null &&"
                       " head -c 2000000 /dev/urandom >seed && for i in $(seq -w 1 " +
                       std::to_string(kFiles) +
                       "); do { echo $i; cat seed; } >one && mcopy -i v.img one ::/file-$i.bin || exit 1; done &&"
                       " rm one && mdel -i v.img '::/file-*.bin'"),
            0);
  const auto seed = ReadFile(dir.File("seed"));
  ASSERT_EQ(seed.size(), 2000000u);
  // Started by bash as a job of its own (set -m), so it does not inherit the
  // ignored SIGINT of a background command. Once a second file is being
  // written the first is whole: then the signal goes to the program's own
  // process, which under Wine is the deepest one below the wrapper script.
  const std::string script = "cd " + ShellQuote(dir.path()) + " || exit 1; set -m; " + ShellQuote(BRONTALIX_CLI) +
                             " recover v.img --to out >said 2>&1 & pid=$!; n=0;"
                             " while [ $(find out -type f 2>/dev/null | wc -l) -lt 2 ] && [ $n -lt 6000 ];"
                             " do sleep 0.01; n=$((n + 1)); done;"
                             " target=$pid; while child=$(pgrep -P $target | head -n 1) && [ -n \"$child\" ];"
                             " do target=$child; done;"
                             " kill -INT $target; wait $pid";
  const int rc = RunCommand("bash -c " + ShellQuote(script) + " 2>/dev/null");
  const auto output = ReadFile(dir.File("said"));
  const std::string said(output.begin(), output.end());
  // bash gives 130 for a program killed by SIGINT too: the program's own
  // last words show that it caught the signal and wound up.
  ASSERT_EQ(rc, 130) << said;
  EXPECT_NE(said.find("cancelled; the files saved so far stay"), std::string::npos) << said;
  EXPECT_EQ(said.find("could not be saved"), std::string::npos) << said;
  const size_t at = said.find(" files saved (");
  ASSERT_NE(at, std::string::npos) << said;
  const int saved = std::atoi(said.substr(said.rfind('\n', at) + 1).c_str());
  EXPECT_GE(saved, 1) << said;
  EXPECT_LT(saved, kFiles) << said;

  // A deleted FAT entry has lost its first letter; the number in the rest
  // of the name gives the original.
  int whole = 0, cut = 0;
  const std::string folderName = dir.File("out/1 FAT32");
  const std::filesystem::path folder = std::filesystem::path(std::u8string(folderName.begin(), folderName.end()));
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ASSERT_TRUE(name.size() == 12 && name.substr(1, 4) == "ile-");
    std::vector<uint8_t> original(name.begin() + 5, name.begin() + 8);
    original.push_back('\n');
    original.insert(original.end(), seed.begin(), seed.end());
    const auto copy = ReadFile(entry.path().string());
    ASSERT_LE(copy.size(), original.size());
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), original.begin())) << "bytes differ from the original";
    ++(copy.size() == original.size() ? whole : cut);
  }
  EXPECT_EQ(whole, saved) << said;
  EXPECT_EQ(cut, 0) << said;
}

namespace {

// Deleted, non-empty files of a fixture list, in the format of the FAT
// ("deleted SIZE SHA TIME /path") or exFAT ("deleted\tfile\tSIZE\tTIME\tSHA\tpath") lists.
std::vector<ListedFile> DeletedFilesOf(const std::string& list, bool exfat) {
  std::vector<ListedFile> out;
  auto raw = testsupport::ReadFile(list);
  std::istringstream in(std::string(raw.begin(), raw.end()));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    ListedFile f{};
    std::istringstream row(line);
    std::string state;
    if (exfat) {
      std::string kind, size, time, sha, path;
      std::getline(row, state, '\t');
      std::getline(row, kind, '\t');
      std::getline(row, size, '\t');
      std::getline(row, time, '\t');
      std::getline(row, f.sha256, '\t');
      std::getline(row, f.path);
      if (kind != "file") continue;
      f.size = std::stoull(size);
    } else {
      std::string time;
      row >> state >> f.size >> f.sha256 >> time;
      row.get();
      std::getline(row, f.path);
      if (!f.path.empty() && f.path[0] == '/') f.path.erase(0, 1);
    }
    f.deleted = state == "deleted";
    if (f.deleted && f.size > 0) out.push_back(f);
  }
  return out;
}

struct VolumeFixture {
  const char* image;  // under tests/fixtures, gzip'd
  const char* list;
  bool exfat;
  const char* rootFolder;  // the folder recover names after the volume
};

void PrintTo(const VolumeFixture& v, std::ostream* os) { *os << v.image; }

class CliVolumes : public ::testing::TestWithParam<VolumeFixture> {};

}  // namespace

TEST_P(CliVolumes, RecoverGivesEveryDeletedFileBackByteExact) {
  const auto& v = GetParam();
  TempDir dir;
  std::string image = dir.File("volume.img");
  ASSERT_EQ(RunCommand("gzip -dc " + ShellQuote(FixturesDir() + "/" + v.image) + " > " + ShellQuote(image)), 0);
  std::string dest = dir.File("out"), out;
  ASSERT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " recover " + ShellQuote(image) + " --to " + ShellQuote(dest) +
                           " 2>&1",
                       &out),
            0)
      << out;
  auto files = DeletedFilesOf(FixturesDir() + "/" + v.list, v.exfat);
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    std::string where = dest + "/" + v.rootFolder + "/" + f.path;
    std::string sum;
    if (RunCommand("sha256sum " + ShellQuote(where) + " 2>/dev/null", &sum) != 0) {
      // A FAT file with only a short name loses its first character on
      // deletion ("REPORT.DOC" comes back as "#EPORT.DOC").
      size_t slash = where.rfind('/');
      std::string glob = ShellQuote(where.substr(0, slash + 1)) + "?" + ShellQuote(where.substr(slash + 2));
      ASSERT_EQ(RunCommand("sha256sum " + glob + " 2>/dev/null", &sum), 0) << "not recovered";
    }
    EXPECT_EQ(sum.substr(0, 64), f.sha256);
  }
}

TEST(CliScan, ControlCharactersOfNamesNeverReachTheTerminal) {
  TempDir dir;
  std::string image = dir.File("fat12.img");
  ASSERT_EQ(RunCommand("gzip -dc " + ShellQuote(FixturesDir() + "/fat/fat12.img.gz") + " > " + ShellQuote(image)),
            0);
  // An escape character planted in a deleted file's long name.
  auto bytes = testsupport::ReadFile(image);
  const uint8_t name[] = {'L', 0, 'o', 0, 'n', 0, 'g', 0};
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(name), std::end(name));
  ASSERT_NE(at, bytes.end());
  *at = 0x1B;
  ASSERT_TRUE(testsupport::WriteFile(image, bytes));
  std::string out;
  ASSERT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " scan " + ShellQuote(image) + " 2>/dev/null", &out), 0);
  EXPECT_EQ(out.find('\x1B'), std::string::npos) << out;
  EXPECT_NE(out.find("/?ong file name with spaces.txt"), std::string::npos) << out;
}

// What the user must know before trusting a volume's reading is said in the
// listing and the scan, as text and in --json: an NTFS boot sector standing
// in front of an ext2 file system made over it, an exFAT volume read through
// its backup boot region. A volume with nothing to say has no notes.
TEST(CliScan, VolumeNotesReachTheListingAndTheScan) {
  TempDir dir;
  ASSERT_EQ(RunCommand("bash " + ShellQuote(FixturesDir() + "/make-fs-over-fs-images.sh") + " " +
                       ShellQuote(dir.path())),
            0);
  struct Case {
    const char* image;
    const char* fileSystem;
    const char* note;  // empty: none
    int scanCode;  // -1: not looked at
  };
  const Case cases[] = {
      {"ntfs-then-ext2.img", "NTFS",
       "This volume also holds the superblock of ext2/3/4: one file system was made over the other, and the NTFS "
       "read here may be the older one.",
       1},
      {"exfat-main-gone.img", "exFAT",
       "The main boot region of this exFAT volume is damaged; the volume is read from its backup boot region.", 0},
      {"ntfs-plain.img", "NTFS", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const std::string image = ShellQuote(dir.File(c.image));
    const std::string line = std::string("note: ") + c.note + "\n";
    std::string out;
    ASSERT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " list --images-only --image " + image + " --json", &out), 0);
    const auto volume = nlohmann::json::parse(out)["volumes"][0];
    EXPECT_EQ(volume["fileSystem"], c.fileSystem);
    std::string listed;
    ASSERT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " list --images-only --image " + image, &listed), 0);
    const int scanned_with = RunCommand(ShellQuote(BRONTALIX_CLI) + " scan " + image + " 2>&1", &out);
    if (c.scanCode >= 0) {
      EXPECT_EQ(scanned_with, c.scanCode) << out;
    }
    std::string scanJson;
    const bool scanned = c.scanCode == 0 &&
                         RunCommand(ShellQuote(BRONTALIX_CLI) + " scan --json " + image, &scanJson) == 0;
    if (*c.note == '\0') {
      EXPECT_FALSE(volume.contains("notes")) << volume.dump();
      EXPECT_EQ(out.find("note: "), std::string::npos) << out;
      EXPECT_EQ(listed.find("note: "), std::string::npos) << listed;
      continue;
    }
    EXPECT_EQ(volume["notes"], nlohmann::json::array({c.note})) << volume.dump();
    EXPECT_NE(listed.find("\n     " + line), std::string::npos) << listed;  // under the volume's row
    EXPECT_NE(out.find(line), std::string::npos) << out;
    if (scanned) {
      EXPECT_EQ(nlohmann::json::parse(scanJson)["volume"]["notes"][0], c.note) << scanJson;
    }
  }
}

TEST(CliScan, JsonLabelsEachTimeWithTheZoneItWasStoredIn) {
  TempDir dir;
  auto scan = [&](const std::string& fixture, const std::function<void(std::vector<uint8_t>&)>& change) {
    std::string image = dir.File("volume.img");
    EXPECT_EQ(RunCommand("gzip -dc " + ShellQuote(FixturesDir() + "/" + fixture) + " > " + ShellQuote(image)), 0);
    if (change) {
      auto bytes = testsupport::ReadFile(image);
      change(bytes);
      EXPECT_TRUE(testsupport::WriteFile(image, bytes));
    }
    std::string out;
    EXPECT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " scan --json " + ShellQuote(image) + " 2>/dev/null", &out), 0);
    std::map<std::string, nlohmann::json> files;
    const auto doc = nlohmann::json::parse(out);
    for (const auto& f : doc.at("files")) files[f.at("path").get<std::string>()] = f;
    return files;
  };
  // FAT keeps local time and no zone: no "Z".
  auto fat = scan("fat/fat16.img.gz", nullptr);
  const auto& fat_file = fat.at("/Long file name with spaces.txt");
  EXPECT_EQ(fat_file.at("modified"), "2021-03-04T05:06:08");

  // exfat-fuse stored UTC as the offset (0x80), so "+00:00".
  auto exfat = scan("exfat/exfat-4k.img.gz", nullptr);
  EXPECT_EQ(exfat.at("/big3.bin").at("modified"), "2021-03-04T05:06:08+00:00");
  EXPECT_EQ(exfat.at("/big3.bin").at("accessed"), "2021-03-04T05:06:08+00:00");

  // The same file stored at UTC-05:00, and with no offset: the value stays,
  // only its label changes.
  auto set_offsets = [](std::vector<uint8_t>& bytes, uint8_t created, uint8_t modified, uint8_t accessed) {
    const std::u16string name = u"big3.bin";
    const auto* raw = reinterpret_cast<const uint8_t*>(name.data());
    auto at = std::search(bytes.begin(), bytes.end(), raw, raw + name.size() * 2);
    ASSERT_NE(at, bytes.end());
    // The name follows the file entry and the stream extension, 2 bytes
    // into its own entry.
    const size_t file_entry = static_cast<size_t>(at - bytes.begin()) - 2 - 64;
    ASSERT_EQ(bytes[file_entry] & 0x7F, 0x05);
    bytes[file_entry + 22] = created;
    bytes[file_entry + 23] = modified;
    bytes[file_entry + 24] = accessed;
  };
  exfat = scan("exfat/exfat-4k.img.gz", [&](auto& bytes) { set_offsets(bytes, 0x8C, 0xEC, 0x00); });
  const auto& f = exfat.at("/big3.bin");
  EXPECT_TRUE(f.at("created").get<std::string>().ends_with("+03:00")) << f;
  EXPECT_EQ(f.at("modified"), "2021-03-04T05:06:08-05:00");
  EXPECT_EQ(f.at("accessed"), "2021-03-04T05:06:08");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CliVolumes,
                         ::testing::Values(VolumeFixture{"fat/fat12.img.gz", "fat/fat12.txt", false, "1 FAT12"},
                                           VolumeFixture{"fat/fat16.img.gz", "fat/fat16.txt", false, "1 FAT16"},
                                           VolumeFixture{"fat/fat32.img.gz", "fat/fat32.txt", false, "1 FAT32"},
                                           VolumeFixture{"exfat/exfat-4k.img.gz", "exfat/exfat-4k.txt", true,
                                                         "1 exFAT"}),
                         [](const auto& param_info) {
                           std::string n = param_info.param.image;
                           n = n.substr(n.find('/') + 1);
                           n = n.substr(0, n.find('.'));
                           for (auto& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

namespace {

// The deep scan from the command line, over images the fixture script makes
// with the real tools (see make-deep-scan-images.sh).
class CliDeep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    ASSERT_EQ(RunCommand("bash " + ShellQuote(FixturesDir() + "/make-deep-scan-images.sh") + " " +
                         ShellQuote(dir_->path()) + " >/dev/null"),
              0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static int Cli(const std::string& args, std::string* out, bool with_stderr = false) {
    out->clear();  // RunCommand appends
    return RunCommand(ShellQuote(BRONTALIX_CLI) + " " + args + (with_stderr ? " 2>&1" : " 2>/dev/null"), out);
  }
  static std::string Image(const std::string& name) { return ShellQuote(dir_->File(name)); }
  static std::string Sha(const std::string& path) {
    std::string sum;
    if (RunCommand("sha256sum " + ShellQuote(path) + " 2>/dev/null", &sum) != 0) return "missing";
    return sum.substr(0, 64);
  }
  // Every regular file under a folder, relative to it.
  static std::vector<std::string> FilesUnder(const std::string& folder) {
    std::string out;
    RunCommand("cd " + ShellQuote(folder) + " && find . -type f | sed 's|^\\./||' | sort", &out);
    std::vector<std::string> files;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) files.push_back(line);
    return files;
  }
  // The number of the first candidate of that file system (and first
  // sector, when given); 0 when none.
  static int CandidateNumber(const nlohmann::json& doc, const std::string& fs, uint64_t first = UINT64_MAX) {
    for (const auto& c : doc.at("candidates"))
      if (c.at("fileSystem") == fs && (first == UINT64_MAX || c.at("firstSector") == first))
        return c.at("number").get<int>();
    return 0;
  }
  static TempDir* dir_;
};

TempDir* CliDeep::dir_ = nullptr;

}  // namespace

TEST_F(CliDeep, JsonGivesTheCandidatesAndTheTreeWithItsSignatureFiles) {
  std::string out;
  ASSERT_EQ(Cli("deep-scan --json " + Image("ntfs.img"), &out), 0);
  auto doc = nlohmann::json::parse(out);
  EXPECT_EQ(doc.at("volume").at("fileSystem"), "NTFS");
  const auto& candidates = doc.at("candidates");
  ASSERT_FALSE(candidates.empty());
  int chosen = 0;
  for (const auto& c : candidates) {
    for (const char* key : {"number", "fileSystem", "firstSector", "sectors", "score", "chosen"})
      EXPECT_TRUE(c.contains(key)) << key;
    if (c.at("chosen").get<bool>()) {
      ++chosen;
      EXPECT_EQ(c.at("fileSystem"), "NTFS");
      EXPECT_EQ(c.at("firstSector"), 0);
    }
  }
  EXPECT_EQ(chosen, 1);
  bool notes = false;
  std::vector<nlohmann::json> signature;
  for (const auto& f : doc.at("files")) {
    const std::string path = f.at("path");
    if (path.size() > 10 && path.compare(path.size() - 10, 10, "/notes.txt") == 0) notes = true;
    if (f.contains("startSector")) signature.push_back(f);
  }
  EXPECT_TRUE(notes) << out;
  ASSERT_EQ(signature.size(), 1u) << out;
  EXPECT_EQ(signature[0].at("type"), "WAV");
  EXPECT_EQ(signature[0].at("startSector"), 28000);
  EXPECT_EQ(signature[0].at("size"), ReadFile(dir_->File("free.wav")).size());

  // The table marks the chosen candidate and lists the tree.
  ASSERT_EQ(Cli("deep-scan " + Image("ntfs.img"), &out), 0);
  EXPECT_NE(out.find("* "), std::string::npos) << out;
  EXPECT_NE(out.find("NTFS"), std::string::npos) << out;
  EXPECT_NE(out.find("/notes.txt"), std::string::npos) << out;
}

// A FAT32 volume quick-formatted as NTFS: the NTFS tree is shown, and
// --candidate on the FAT32 candidate brings the old names back.
TEST_F(CliDeep, CandidateBringsBackTheOldFileSystemOfAReformattedVolume) {
  std::string out;
  ASSERT_EQ(Cli("deep-scan --json " + Image("reformatted.img"), &out), 0);
  auto doc = nlohmann::json::parse(out);
  const int fat = CandidateNumber(doc, "FAT32");
  ASSERT_NE(fat, 0) << out;
  for (const auto& c : doc.at("candidates")) {
    if (c.at("chosen").get<bool>()) {
      EXPECT_EQ(c.at("fileSystem"), "NTFS");
    }
  }
  ASSERT_EQ(Cli("deep-scan --json --candidate " + std::to_string(fat) + " " + Image("reformatted.img"), &out), 0);
  doc = nlohmann::json::parse(out);
  std::vector<std::string> paths;
  for (const auto& f : doc.at("files")) paths.push_back(f.at("path"));
  for (const char* name : {"/DOCS/NOTES.TXT", "/MUSIC/LIVE.WAV"}) {
    EXPECT_TRUE(std::any_of(paths.begin(), paths.end(),
                            [&](const std::string& p) { return p.find(name) != std::string::npos; }))
        << name << "\n"
        << out;
  }
}

// recover --deep saves the tree and its "Raw Files" byte for byte.
TEST_F(CliDeep, RecoverDeepSavesByteExact) {
  TempDir out_dir;
  const std::string dest = out_dir.File("out");
  std::string out;
  ASSERT_EQ(Cli("recover --deep " + Image("fat32.img") + " --to " + ShellQuote(dest), &out, true), 0) << out;
  auto files = FilesUnder(dest);
  std::map<std::string, std::string> byName;  // last path component -> path
  for (const auto& f : files) byName[f.substr(f.rfind('/') + 1)] = f;
  ASSERT_TRUE(byName.count("NOTES.TXT")) << out;
  ASSERT_TRUE(byName.count("LIVE.WAV")) << out;
  EXPECT_EQ(Sha(dest + "/" + byName["NOTES.TXT"]), Sha(dir_->File("notes.txt")));
  EXPECT_EQ(Sha(dest + "/" + byName["LIVE.WAV"]), Sha(dir_->File("live.wav")));
  // The one signature file: the WAV in unused clusters.
  std::vector<std::string> raw;
  for (const auto& f : files)
    if (f.find("Raw Files/") != std::string::npos) raw.push_back(f);
  ASSERT_EQ(raw.size(), 1u) << out;
  EXPECT_EQ(Sha(dest + "/" + raw[0]), Sha(dir_->File("free.wav")));
}

// --match and --type narrow the save through the search's rules.
TEST_F(CliDeep, MatchAndTypeNarrowWhatIsSaved) {
  struct Case {
    const char* args;
    std::vector<std::string> names;  // the saved files' names, sorted
  };
  const Case cases[] = {
      {"--type txt", {"NOTES.TXT"}},
      {"--type WAV,txt --match LIVE", {"LIVE.WAV"}},
      {"--match '*.wav'", {"FILE001.wav", "LIVE.WAV"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir out_dir;
    const std::string dest = out_dir.File("out");
    std::string out;
    ASSERT_EQ(Cli("recover --deep " + Image("fat32.img") + " " + c.args + " --to " + ShellQuote(dest), &out, true),
              0)
        << out;
    std::vector<std::string> names;
    for (const auto& f : FilesUnder(dest)) names.push_back(f.substr(f.rfind('/') + 1));
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = c.names;
    // The signature file's name follows the "Raw Files" numbering; compare case-insensitively.
    for (auto* list : {&names, &want})
      for (auto& n : *list)
        for (auto& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::sort(names.begin(), names.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want) << out;
  }
}

// The lost partitions of a disk whose table was zeroed are candidates, and
// --candidate saves a lost partition's files.
TEST_F(CliDeep, LostPartitionOfAZeroedTableIsRecoveredThroughItsCandidate) {
  std::string out;
  ASSERT_EQ(Cli("deep-scan --json --signature-only " + Image("disk.img"), &out), 0);
  EXPECT_TRUE(nlohmann::json::parse(out).at("candidates").empty());
  ASSERT_EQ(Cli("deep-scan --json " + Image("disk.img"), &out), 0);
  auto doc = nlohmann::json::parse(out);
  EXPECT_EQ(doc.at("volume").at("fileSystem"), "UNKNOWN");
  const int fat = CandidateNumber(doc, "FAT16", 2048), ntfs = CandidateNumber(doc, "NTFS", 18432);
  ASSERT_NE(fat, 0) << out;
  ASSERT_NE(ntfs, 0) << out;
  for (auto [number, name] : {std::pair{fat, "NOTES.TXT"}, std::pair{ntfs, "notes.txt"}}) {
    SCOPED_TRACE(name);
    TempDir out_dir;
    const std::string dest = out_dir.File("out");
    ASSERT_EQ(Cli("recover --deep --candidate " + std::to_string(number) + " " + Image("disk.img") + " --match " +
                      name + " --to " + ShellQuote(dest),
                  &out, true),
              0)
        << out;
    auto files = FilesUnder(dest);
    ASSERT_EQ(files.size(), 1u) << out;
    EXPECT_EQ(Sha(dest + "/" + files[0]), Sha(dir_->File("notes.txt")));
  }
}

// A whole disk whose table still lists its partitions is refused as a
// volume, and scanned as it stands with --whole-disk: every partition is a
// candidate, none stands for the disk.
TEST_F(CliDeep, WholeDiskWithItsTableIsScannedAsItStands) {
  TempDir tmp;
  const std::string disk = tmp.File("disk.img");
  ASSERT_EQ(RunCommand("cp " + Image("disk.img") + " " + ShellQuote(disk) +
                       " && printf 'label: dos\\nunit: sectors\\nstart=2048, size=16384, type=6\\nstart=18432, "
                       "size=16384, type=7\\n' | sfdisk --quiet --no-reread --no-tell-kernel " +
                       ShellQuote(disk) + " >/dev/null 2>&1"),
            0);
  std::string out;
  EXPECT_EQ(Cli("deep-scan " + ShellQuote(disk), &out, true), 1);
  EXPECT_NE(out.find("holds a partition table"), std::string::npos) << out;
  ASSERT_EQ(Cli("deep-scan --whole-disk --json " + ShellQuote(disk), &out), 0);
  auto doc = nlohmann::json::parse(out);
  EXPECT_NE(CandidateNumber(doc, "FAT16", 2048), 0) << out;
  EXPECT_NE(CandidateNumber(doc, "NTFS", 18432), 0) << out;
  for (const auto& c : doc.at("candidates")) EXPECT_FALSE(c.at("chosen").get<bool>());
}

TEST_F(CliDeep, BadTypesAndCandidatesAreUsageErrors) {
  std::string out;
  EXPECT_EQ(Cli("deep-scan --types JPG,XYZ " + Image("ntfs.img"), &out, true), 2);
  EXPECT_NE(out.find("unknown file type 'XYZ'"), std::string::npos) << out;
  EXPECT_EQ(Cli("recover --deep --types nonsense " + Image("ntfs.img") + " --to " + ShellQuote(dir_->File("x")),
                &out, true),
            2);
  EXPECT_NE(out.find("'nonsense'"), std::string::npos) << out;
  EXPECT_EQ(Cli("deep-scan --candidate 99 " + Image("ntfs.img"), &out, true), 2);
  EXPECT_NE(out.find("--candidate 99: must be a candidate number from 1 to "), std::string::npos) << out;
  EXPECT_EQ(Cli("deep-scan --candidate 0 " + Image("ntfs.img"), &out), 2);
  EXPECT_EQ(Cli("deep-scan --candidate two " + Image("ntfs.img"), &out), 2);
  EXPECT_EQ(Cli("recover --candidate 1 " + Image("ntfs.img") + " --to " + ShellQuote(dir_->File("x")), &out), 2);
  EXPECT_EQ(Cli("recover " + Image("ntfs.img") + " --match 'a/b' --to " + ShellQuote(dir_->File("x")), &out, true),
            2);
}

TEST(CliUsage, VersionAndExamplesInEveryHelp) {
  std::string out;
  ASSERT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " --version", &out), 0);
  EXPECT_EQ(out, std::string(BRONTALIX_VERSION) + "\n");
  for (const char* sub : {"list", "scan", "deep-scan", "recover"}) {
    SCOPED_TRACE(sub);
    ASSERT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " " + sub + " --help", &out), 0);
    const size_t examples = out.rfind("Examples:");
    ASSERT_NE(examples, std::string::npos) << out;
    EXPECT_NE(out.find(std::string("brontalix-cli ") + sub, examples), std::string::npos) << out;
  }
}

namespace {

// A volume whose boot sector says BitLocker.
std::string MakeBitLockerImage(const TempDir& dir) {
  std::vector<uint8_t> bytes(2048 * 512);
  const char fve[] = "\xEB\x58\x90-FVE-FS-";
  std::copy(fve, fve + 11, bytes.begin());
  bytes[510] = 0x55;
  bytes[511] = 0xAA;
  const std::string image = dir.File("bitlocker.img");
  EXPECT_TRUE(WriteFile(image, bytes));
  return image;
}

}  // namespace

// The command line tells a locked BitLocker volume's user what to do at a
// shell (there is no Refresh button), and makes nothing on the destination.
TEST(CliRecover, LockedBitLockerVolumeSaysHowToUnlockItAndMakesNothing) {
  TempDir dir;
  const std::string image = MakeBitLockerImage(dir);
  for (const std::string& command : {"scan " + ShellQuote(image),
                                     "recover " + ShellQuote(image) + " --to " + ShellQuote(dir.File("dest/sub"))}) {
    SCOPED_TRACE(command);
    std::string out;
    EXPECT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " " + command + " 2>&1", &out), 1);
    if (platform::HostHasWindowsNames()) {
      EXPECT_NE(out.find("manage-bde -unlock"), std::string::npos) << out;
      EXPECT_NE(out.find("name its drive letter"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find("cryptsetup open --type bitlk " + image), std::string::npos) << out;
      EXPECT_NE(out.find("name the unlocked device"), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("Refresh"), std::string::npos) << out;
  }
  EXPECT_NE(RunCommand("test -e " + ShellQuote(dir.File("dest"))), 0) << "a destination folder was made";
}

namespace {

// A FAT12 volume whose deleted folders lead to nothing worth saving but one
// file (see make-empty-folders.sh).
class CliEmptyFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = dir_.File("empty-folders.img");
    ASSERT_EQ(RunCommand("gzip -dc " + ShellQuote(FixturesDir() + "/fat/empty-folders.img.gz") + " > " +
                         ShellQuote(image_)),
              0);
  }
  TempDir dir_;
  std::string image_;
};

}  // namespace

TEST_F(CliEmptyFolders, ScanAndRecoverLeaveOutFoldersThatLeadToNoFile) {
  std::string out;
  ASSERT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " scan --json " + ShellQuote(image_) + " 2>/dev/null", &out), 0);
  std::vector<std::string> paths;
  const auto doc = nlohmann::json::parse(out);
  for (const auto& f : doc.at("files")) paths.push_back(f.at("path").get<std::string>());
  EXPECT_EQ(paths, (std::vector<std::string>{"/KeepFolder", "/KeepFolder/kept-file.txt"}));

  const std::string dest = dir_.File("out");
  ASSERT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " recover " + ShellQuote(image_) + " --to " + ShellQuote(dest) +
                           " 2>&1",
                       &out),
            0)
      << out;
  std::string tree;
  RunCommand("cd " + ShellQuote(dest) + " && find . | sort", &tree);
  EXPECT_EQ(tree, ".\n./1 FAT12\n./1 FAT12/KeepFolder\n./1 FAT12/KeepFolder/kept-file.txt\n");
  EXPECT_EQ(ReadFile(dest + "/1 FAT12/KeepFolder/kept-file.txt"),
            (std::vector<uint8_t>{'k', 'e', 'p', 't', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', '\n'}));

  // Nothing to save at all (the only file does not match): nothing is made.
  const std::string none = dir_.File("none");
  ASSERT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " recover " + ShellQuote(image_) + " --match '*.doc' --to " +
                           ShellQuote(none) + " 2>&1",
                       &out),
            0)
      << out;
  EXPECT_NE(RunCommand("test -e " + ShellQuote(none)), 0) << out;
}

namespace {

// Made-up found files with each condition, under a volume root, as a
// reader would give them.
class CliConditions : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* rootProps = new CMyFileProperties;
    rootProps->SetName(u"1 FAT32");
    rootProps->SetAttributes(ATTR_DIRECTORY);
    rootProps->SetValidFields(FIELDS_FILE_SYSTEM);
    root_.reset(new CFileSystemNode(rootProps));
    struct Made {
      const char16_t* name;
      FileCondition condition;
      uint16_t state = ENTRY_DELETED;
    };
    for (const Made& m : {Made{u"a-intact.jpg", FileCondition::kIntact},
                          Made{u"b-partly.jpg", FileCondition::kPartlyOverwritten},
                          Made{u"c-overwritten.jpg", FileCondition::kOverwritten},
                          Made{u"d-nodata.tmp", FileCondition::kNoData},
                          Made{u"e-unknown.jpg", FileCondition::kUnknown},
                          Made{u"f-norecord.txt", FileCondition::kNoData, ENTRY_DELETED | ENTRY_NO_RECORD}}) {
      auto* p = new CMyFileProperties;
      p->SetName(m.name);
      p->SetSize(1000);
      p->SetAttributes(ATTR_ARCHIVE);
      p->SetValidFields(FIELDS_FILE_SYSTEM);
      p->SetState(m.state);
      p->SetCondition(m.condition);
      root_->AppendChild(new CFileNode(p));
    }
  }
  FileTreePtr<> root_;
};

}  // namespace

TEST_F(CliConditions, JsonGivesTheConditionWhenItIsKnown) {
  std::map<std::string, nlohmann::json> byPath;
  for (CFileNode* c = root_->FirstChild(); c; c = c->NextSibling()) {
    const std::string path = "/" + text::ToUtf8(NameOf(*c->GetProperties()));
    byPath[path] = cli::ScanFileJson(path, c);
  }
  EXPECT_EQ(byPath.at("/a-intact.jpg").at("condition"), "intact");
  EXPECT_EQ(byPath.at("/b-partly.jpg").at("condition"), "partly overwritten");
  EXPECT_EQ(byPath.at("/c-overwritten.jpg").at("condition"), "overwritten");
  EXPECT_EQ(byPath.at("/d-nodata.tmp").at("condition"), "no data");
  EXPECT_FALSE(byPath.at("/e-unknown.jpg").contains("condition"));
  EXPECT_TRUE(byPath.at("/d-nodata.tmp").at("deleted").get<bool>());
  // A name an NTFS folder index alone still holds: no data, and no record.
  EXPECT_EQ(byPath.at("/f-norecord.txt").at("condition"), "no data");
  EXPECT_TRUE(byPath.at("/f-norecord.txt").at("noRecord").get<bool>());
  EXPECT_FALSE(byPath.at("/d-nodata.tmp").contains("noRecord"));
}

TEST_F(CliConditions, TableHasAConditionColumn) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  cli::PrintScanTable(root_.get(), "deleted files", out);
  std::string table;
  std::rewind(out);
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;) table.append(chunk, n);
  std::fclose(out);
  std::istringstream lines(table);
  std::map<std::string, std::string> conditionOf;
  for (std::string line; std::getline(lines, line);) {
    const size_t slash = line.find(" /");
    if (slash == std::string::npos) continue;
    // size, time, then the condition column up to the path.
    std::string condition = line.substr(36, slash - 36);
    condition.erase(condition.find_last_not_of(' ') + 1);
    conditionOf[line.substr(slash + 1)] = condition;
  }
  EXPECT_EQ(conditionOf["/a-intact.jpg"], "intact");
  EXPECT_EQ(conditionOf["/b-partly.jpg"], "partly overwritten");
  EXPECT_EQ(conditionOf["/c-overwritten.jpg"], "overwritten");
  EXPECT_EQ(conditionOf["/d-nodata.tmp"], "no data");
  EXPECT_EQ(conditionOf["/e-unknown.jpg"], "-");
  EXPECT_EQ(conditionOf["/f-norecord.txt"], "no data, no record");
  EXPECT_NE(table.find("6 deleted files"), std::string::npos) << table;
}

TEST(CliUsage, IntactOnlyIsExplainedWithAnExample) {
  std::string out;
  ASSERT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " recover --help", &out), 0);
  EXPECT_NE(out.find("--intact-only"), std::string::npos) << out;
  EXPECT_NE(out.find("unknown"), std::string::npos) << out;
  // The example names a volume and a folder as the system does.
  const std::string example = platform::HostHasWindowsNames()
                                  ? "brontalix-cli recover E: --to D:\\rescue --intact-only"
                                  : "brontalix-cli recover /dev/sdb1 --to /mnt/backup/rescue --intact-only";
  EXPECT_NE(out.find(example), std::string::npos)
      << out;
  out.clear();
  ASSERT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " scan --help", &out), 0);
  EXPECT_NE(out.find("partly overwritten"), std::string::npos) << out;
}

namespace {

// The deep scan's own volume, on images whose size is not the volume's (see
// make-own-volume-images.sh).
class CliOwnVolume : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    ASSERT_EQ(RunCommand("bash " + ShellQuote(FixturesDir() + "/make-own-volume-images.sh") + " " +
                         ShellQuote(dir_->path())),
              0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static int Cli(const std::string& args, std::string* out) {
    out->clear();
    return RunCommand(ShellQuote(BRONTALIX_CLI) + " " + args + " 2>/dev/null", out);
  }
  static std::string Image(const std::string& name) { return ShellQuote(dir_->File(name)); }
  static TempDir* dir_;
};

TempDir* CliOwnVolume::dir_ = nullptr;

}  // namespace

// The volume's own file system stands for it when the image is larger than
// the volume, when its clusters round its size, and when its boot sector is
// damaged; recover --deep then brings its file back.
TEST_F(CliOwnVolume, TheVolumesOwnFileSystemIsChosen) {
  struct Case {
    const char* image;
    const char* fileSystem;
    const char* path;
  };
  const Case cases[] = {
      {"big-clusters.img", "NTFS", "/1 NTFS/hello.txt"},
      {"fat-in-larger.img", "FAT16", "/1 FAT16/HELLO.TXT"},
      {"damaged-boot.img", "NTFS", "/1 NTFS/hello.txt"},
  };
  const auto hello = ReadFile(dir_->File("hello.txt"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    std::string out;
    ASSERT_EQ(Cli("deep-scan --json " + Image(c.image), &out), 0);
    const auto doc = nlohmann::json::parse(out);
    ASSERT_EQ(doc.at("chosenCandidate"), 1) << out;
    EXPECT_EQ(doc.at("candidates").at(0).at("fileSystem"), c.fileSystem);
    EXPECT_EQ(doc.at("noCandidateChosen"), false);
    bool listed = false;
    for (const auto& f : doc.at("files")) listed = listed || f.at("path") == c.path;
    EXPECT_TRUE(listed) << out;

    TempDir to;
    ASSERT_EQ(Cli("recover --deep " + Image(c.image) + " --to " + ShellQuote(to.path()), &out), 0) << out;
    EXPECT_EQ(ReadFile(to.path() + c.path), hello) << out;
  }
}

// A damaged volume no candidate fits: the output says that only the
// signature files are shown and names --candidate, in the table, in --json
// and in recover --deep.
TEST_F(CliOwnVolume, NoCandidateChosenIsSaidAndNamesTheOption) {
  std::string out;
  ASSERT_EQ(Cli("deep-scan " + Image("damaged-larger.img"), &out), 0);
  EXPECT_EQ(out.find("\n* "), std::string::npos) << out;
  EXPECT_NE(out.find("None of the 2 partition candidates stands for the volume"), std::string::npos) << out;
  EXPECT_NE(out.find("--candidate N (1 to 2)"), std::string::npos) << out;

  ASSERT_EQ(Cli("deep-scan --json " + Image("damaged-larger.img"), &out), 0);
  const auto doc = nlohmann::json::parse(out);
  EXPECT_TRUE(doc.at("chosenCandidate").is_null()) << out;
  EXPECT_EQ(doc.at("noCandidateChosen"), true);

  TempDir to;
  ASSERT_EQ(Cli("recover --deep " + Image("damaged-larger.img") + " --to " + ShellQuote(to.path()), &out), 0);
  EXPECT_NE(out.find("--candidate N"), std::string::npos) << out;
  // A candidate the user names is built as asked, without the notice.
  ASSERT_EQ(Cli("deep-scan --candidate 1 " + Image("damaged-larger.img"), &out), 0);
  EXPECT_EQ(out.find("None of"), std::string::npos) << out;
}

// What holds no sectors is refused before it is opened, with what it is: a
// FIFO never holds the program in open(), and an empty file is called empty.
TEST_F(CliOwnVolume, WhatIsNoDiskImageIsRefusedAndSaysWhatItIs) {
  if (platform::HostHasWindowsNames()) GTEST_SKIP() << "FIFOs and /dev/zero are this system's";
  const std::string fifo = dir_->File("pipe"), empty = dir_->File("empty.img"), tiny = dir_->File("tiny.img");
  ASSERT_EQ(RunCommand("mkfifo " + ShellQuote(fifo)), 0);
  ASSERT_TRUE(WriteFile(empty, {}));
  ASSERT_TRUE(WriteFile(tiny, std::vector<uint8_t>(100, 0xAA)));
  struct Case {
    std::string args;
    std::string said;
  };
  const std::string isPipe = "it is a pipe (FIFO), not a disk, a partition or an image file";
  const Case cases[] = {
      {"scan " + ShellQuote(fifo), "cannot open '" + fifo + "': " + isPipe},
      {"list --images-only --image " + ShellQuote(fifo), "cannot open image '" + fifo + "': " + isPipe},
      {"deep-scan --whole-disk " + ShellQuote(fifo), isPipe},
      {"scan " + ShellQuote(fifo + ":1"), isPipe},
      {"scan /dev/zero", "cannot open '/dev/zero': it is a character device, not a disk, a partition or an image file"},
      {"scan " + ShellQuote(dir_->path()), "it is a folder; name a disk, a partition or an image file"},
      {"scan " + ShellQuote(empty), "cannot open '" + empty + "': it is empty (0 bytes)"},
      {"list --images-only --image " + ShellQuote(empty), "it is empty (0 bytes)"},
      {"scan " + ShellQuote(tiny), "it holds 100 bytes, less than one 512-byte sector"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    // The timeout stands for the hang this guards against: SIGTERM did not
    // end a program blocked in open().
    EXPECT_EQ(RunCommand("timeout -s KILL 20 " + ShellQuote(BRONTALIX_CLI) + " " + c.args + " 2>&1", &out), 1);
    EXPECT_NE(out.find("brontalix-cli: "), std::string::npos) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
  }
}

// Usage that is wrong says what is wrong: the candidate number, the
// subcommand or option, the volume number after the image, an empty list
// of types.
TEST_F(CliOwnVolume, WrongUsageSaysWhatIsWrong) {
  const std::string image = Image("fat-in-larger.img"), to = " --to " + ShellQuote(dir_->File("out"));
  struct Case {
    std::string args;
    int rc;
    std::string said;
  };
  const Case cases[] = {
      {"deep-scan --candidate 0 " + image, 2, "--candidate: must be a candidate number from 1 to"},
      {"deep-scan --candidate -3 " + image, 2, "--candidate: must be a candidate number from 1 to"},
      {"deep-scan --candidate abc " + image, 2, "--candidate: 'abc' is not a number"},
      {"recover --deep --candidate 2x " + image + to, 2, "--candidate: '2x' is not a number"},
      {"deep-scan --candidate 7 " + image, 2, "--candidate 7: must be a candidate number from 1 to 1\n"},
      {"", 2, "name a subcommand: list, scan, deep-scan or recover"},
      {"frobnicate", 2, "unknown subcommand 'frobnicate'; use list, scan, deep-scan or recover"},
      {"--frob", 2, "unknown option '--frob'; name a subcommand first"},
      {"scan --frob " + image, 2, "unknown option '--frob' for scan"},
      {"list extra", 2, "unexpected argument 'extra' for list"},
      {"deep-scan --types '' " + image, 2, "--types: give at least one file type"},
      {"recover --deep --types ' , ' " + image + to, 2, "--types: give at least one file type"},
      {"recover --type '' " + image + to, 2, "--type: give at least one file type"},
      {image.substr(0, image.size() - 1) + ":abc'", 1, "'abc' is not a volume number; name the N-th volume of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    EXPECT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " " + (c.rc == 1 ? "scan " : "") + c.args + " 2>&1", &out), c.rc);
    EXPECT_EQ(out.rfind("brontalix-cli: ", 0), 0u) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_EQ(out.find("not in range"), std::string::npos) << out;
    EXPECT_EQ(out.find("A subcommand is required"), std::string::npos) << out;
  }
  EXPECT_FALSE(platform::IsFolder(dir_->File("out")));
}

// A destination where no file can be made is refused with the system's
// reason, before the scan and before anything is made.
TEST_F(CliOwnVolume, UnwritableDestinationIsRefusedWithTheReason) {
#ifndef _WIN32
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a read-only file system needs root";
#endif
  if (platform::HostHasWindowsNames()) GTEST_SKIP() << "access lists are not asked beforehand on Windows";
  TempDir dir;
  const std::string readOnly = dir.File("ro");
  RunCommand("mkdir -p " + ShellQuote(readOnly));
  if (RunCommand("mount -t tmpfs -o ro,size=1m tmpfs " + ShellQuote(readOnly) + " 2>/dev/null") != 0)
    GTEST_SKIP() << "cannot mount here";
  testsupport::UnmountOnExit unmount(readOnly);
  std::string out;
  EXPECT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " recover --deep " + Image("fat-in-larger.img") + " --to " +
                           ShellQuote(readOnly + "/rescue") + " 2>&1",
                       &out),
            1);
  EXPECT_NE(out.find("brontalix-cli: cannot save into '" + readOnly + "/rescue': Read-only file system"),
            std::string::npos)
      << out;

  // No write permission, as a user who is not root (who can read the image).
  const std::string locked = dir.File("locked"), image = dir.File("fat.img");
  RunCommand("mkdir -p " + ShellQuote(locked) + " && chmod 555 " + ShellQuote(locked) + " && chmod 755 " +
             ShellQuote(dir.path()) + " && cp " + Image("fat-in-larger.img") + " " + ShellQuote(image) +
             " && chmod 644 " + ShellQuote(image));
  if (RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0)
    GTEST_SKIP() << "setpriv cannot drop to an unprivileged user here";
  out.clear();
  EXPECT_EQ(RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups " + ShellQuote(BRONTALIX_CLI) +
                           " recover " + ShellQuote(image) + " --to " + ShellQuote(locked) + " 2>&1",
                       &out),
            1);
  EXPECT_NE(out.find("brontalix-cli: cannot save into '" + locked + "': Permission denied"), std::string::npos)
      << out;
}

// Found trees of damaged and deleted volumes, over images the fixture script
// makes with the real tools (see make-tree-cases.sh).
namespace {

class CliTrees : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    ASSERT_EQ(RunCommand("bash " + ShellQuote(FixturesDir() + "/make-tree-cases.sh") + " " +
                         ShellQuote(dir_->path()) + " >/dev/null"),
              0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static nlohmann::json Json(const std::string& command, const std::string& image) {
    std::string out;
    EXPECT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " " + command + " --json " + ShellQuote(dir_->File(image)) +
                             " 2>/dev/null",
                         &out),
              0);
    return nlohmann::json::parse(out, nullptr, false);
  }
  static TempDir* dir_;
};

TempDir* CliTrees::dir_ = nullptr;

}  // namespace

// Deleted FAT folders A and C both lose their first letter: two folders "#"
// stay two, told apart by a number; the deleted folder that held only an
// empty file is not listed.
TEST_F(CliTrees, FoldersOfOneNameStayApartAndFoldersWithoutFilesAreLeftOut) {
  for (const char* command : {"scan", "deep-scan"}) {
    SCOPED_TRACE(command);
    const nlohmann::json doc = Json(command, "lost16.img");
    ASSERT_FALSE(doc.is_discarded());
    std::map<std::string, int> seen;
    std::map<std::string, std::vector<std::string>> filesIn;  // top folder -> file names
    for (const auto& f : doc.at("files")) {
      std::string path = f.at("path");
      ++seen[path];
      if (command == std::string("deep-scan")) {  // below "/1 FAT16"
        const size_t below = path.find('/', 1);
        if (below == std::string::npos) continue;
        path = path.substr(below);
      }
      EXPECT_EQ(path.find("MPTY"), std::string::npos) << path;
      if (f.at("folder")) continue;
      const size_t second = path.find('/', 1);
      ASSERT_NE(second, std::string::npos) << path;
      filesIn[path.substr(1, second - 1)].push_back(path.substr(path.rfind('/') + 1));
    }
    for (const auto& [path, n] : seen) EXPECT_EQ(n, 1) << path;
    ASSERT_EQ(filesIn.size(), 2u);
    EXPECT_TRUE(filesIn.contains("#"));
    EXPECT_TRUE(filesIn.contains("# (2)"));
    for (const auto& [folder, names] : filesIn) EXPECT_EQ(names.size(), 3u) << folder;
  }
}

// A FAT size field of 4,294,967,295 on a 50 MiB volume and an NTFS data size
// of 400 GiB on a 24 MiB one: shown, counted and saved as far as the data
// can be read, marked "size cut".
struct ImpossibleSize {
  const char* image;
  const char* name;     // as the scan lists it
  uint64_t exactSize;   // 0: any size up to the image's, from the file's data on
};

void PrintTo(const ImpossibleSize& c, std::ostream* os) { *os << c.image; }

class CliImpossibleSizes : public CliTrees, public ::testing::WithParamInterface<ImpossibleSize> {};

TEST_P(CliImpossibleSizes, AreCutToWhatCanBeRead) {
  const ImpossibleSize& c = GetParam();
  const uint64_t imageBytes = std::filesystem::file_size(dir_->File(c.image));
  const std::vector<uint8_t> huge = ReadFile(dir_->File("huge.bin"));
  for (const char* command : {"scan", "deep-scan"}) {
    SCOPED_TRACE(command);
    const nlohmann::json doc = Json(command, c.image);
    ASSERT_FALSE(doc.is_discarded());
    bool found = false;
    for (const auto& f : doc.at("files")) {
      const std::string path = f.at("path");
      if (path.size() < std::strlen(c.name) || path.substr(path.size() - std::strlen(c.name)) != c.name) continue;
      found = true;
      const uint64_t size = f.at("size");
      EXPECT_TRUE(f.value("sizeCut", false));
      if (c.exactSize != 0) {
        EXPECT_EQ(size, c.exactSize);
      } else {
        EXPECT_GE(size, huge.size());
        EXPECT_LT(size, imageBytes);
      }
    }
    EXPECT_TRUE(found) << doc.dump();
  }

  std::string table;
  ASSERT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " scan " + ShellQuote(dir_->File(c.image)) + " 2>/dev/null", &table),
            0);
  EXPECT_NE(table.find("size cut"), std::string::npos) << table;
  EXPECT_NE(table.find("1 file has a recorded size larger than its data can be"), std::string::npos) << table;

  // The save writes what the listing shows, and the data is the file's.
  const std::string to = dir_->File(std::string("saved-") + c.image);
  ASSERT_EQ(RunCommand(ShellQuote(BRONTALIX_CLI) + " recover " + ShellQuote(dir_->File(c.image)) + " --match " +
                           ShellQuote(c.name) + " --to " + ShellQuote(to) + " >/dev/null 2>&1"),
            0);
  std::string saved;
  RunCommand("find " + ShellQuote(to) + " -type f -name " + ShellQuote(c.name), &saved);
  saved.erase(saved.find_last_not_of('\n') + 1);
  ASSERT_FALSE(saved.empty());
  const uint64_t savedSize = std::filesystem::file_size(saved);
  EXPECT_LT(savedSize, imageBytes);
  if (c.exactSize != 0) {
    EXPECT_EQ(savedSize, c.exactSize);
  }
  std::vector<uint8_t> data = ReadFile(saved);
  data.resize(std::min(data.size(), huge.size()));
  EXPECT_EQ(data, huge);
}

INSTANTIATE_TEST_SUITE_P(Images, CliImpossibleSizes,
                         ::testing::Values(ImpossibleSize{"size16.img", "#UGE.JPG", 0},
                                           // huge.bin's ten 4 KiB clusters
                                           ImpossibleSize{"size-ntfs.img", "huge.bin", 40960}));
