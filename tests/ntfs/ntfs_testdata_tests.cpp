// Images made by Windows, from the shared test data (BRONTALIX_TESTDATA).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/filetime.h"
#include "common/text.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/ntfs_register.h"
#include "ntfs/ntfs_test_util.h"
#include "ntfs/ntfs_volume.h"
#include "recovery/save_file.h"
#include "storage/devices.h"
#include "support/test_support.h"

using namespace ntfs;

namespace {

// Returns empty when no test data directory is configured, which REQUIRE_TESTDATA turns into a
// skip.
std::string Testdata(const std::string& rel) {
  const std::string dir = testsupport::TestdataDir();
  return dir.empty() ? std::string() : dir + "/" + rel;
}

// GTEST_SKIP returns from the enclosing function, so this must sit directly in a test body. The
// do/while makes it one statement.
#define REQUIRE_TESTDATA(path)                                           \
  do {                                                                   \
    if ((path).empty()) GTEST_SKIP() << "BRONTALIX_TESTDATA is not set"; \
  } while (0)

// Writes the bytes to one fixed file in dir, overwriting earlier content, runs the tool on it, and
// keeps the text up to the first space, which is the digest in md5sum-style output.
std::string HashOf(const std::string& tool, const std::vector<uint8_t>& bytes, const testsupport::TempDir& dir) {
  const std::string file = dir.File("content.bin");
  testsupport::WriteFile(file, bytes);
  std::string out;
  testsupport::RunCommand(tool + " " + testsupport::ShellQuote(file), &out);
  return out.substr(0, out.find(' '));
}

// A read failure is recorded as a non-fatal test failure, and whatever bytes were read are still
// returned.
std::vector<uint8_t> Content(IStorageDev* dev, CFileNode* node) {
  SaveContext ctx;
  ctx.device = dev;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadFileToMemory(&ctx, node, &bytes));
  return bytes;
}

// Relies on the shell's `command -v` exiting 0 only when the tool is on the PATH.
bool HaveTool(const std::string& name) { return testsupport::RunCommand("command -v " + name + " >/dev/null") == 0; }

TEST(NtfsTestdata, BootSectorsAreAcceptedOrRejectedByTheRules) {
  const std::string dir = Testdata("msuhanov_dfir_ntfs");
  REQUIRE_TESTDATA(dir);
  // 4kn: 4096 bytes per sector; 128k: Windows's 128 KiB clusters, the
  // cluster size byte 0xF8 (2^8 sectors).
  const std::map<std::string, std::pair<bool, uint32_t>> expected = {{"512.boot", {true, 1}},
                                                                     {"4k.boot", {true, 8}},
                                                                     {"64k.boot", {true, 128}},
                                                                     {"4kn.boot", {false, 0}},
                                                                     {"128k.boot", {true, 256}}};
  // The rejected 4kn sector still carries the OEM id, so the signature check and the full
  // acceptance check are tested separately.
  for (const auto& [name, want] : expected) {
    std::vector<uint8_t> sector = testsupport::ReadFile(dir + "/" + name);
    ASSERT_EQ(sector.size(), 512u) << name;
    EXPECT_EQ(IsNTFSBootSector(sector), want.first) << name;
    EXPECT_TRUE(HasNTFSOemId(sector)) << name;
    if (want.first) {
      // Only accepted sectors are parsed. For 128k, 128 KiB over 512-byte sectors is 256.
      EXPECT_EQ(CNTFSBootSector(sector).SectorsPerCluster(), want.second) << name;
    }
  }
}

// Eight deleted files and two deleted folders made by Windows XP; the answer
// key gives their MD5. dir3's record was reused by res1.dat, so sing2.dat has
// no folder left and goes under LostFiles.
TEST(NtfsTestdata, UndeleteImageSevenFindsAndSavesTheAnswerKey) {
  const std::string zip = Testdata("sleuthkit_sleuthkit_test_data/7-undel-ntfs.zip");
  REQUIRE_TESTDATA(zip);
  RegisterFileSystem(&kNtfsFileSystem);
  testsupport::TempDir dir;
  // Unzips into a temporary folder so the archive itself stays unchanged.
  ASSERT_EQ(testsupport::RunCommand("unzip -q -o " + testsupport::ShellQuote(zip) + " -d " +
                                    testsupport::ShellQuote(dir.path())),
            0);
  auto image = testsupport::ReadFile(dir.path() + "/7-undel-ntfs/7-ntfs-undel.dd");
  ASSERT_FALSE(image.empty());
  auto dev = ntfstest::DeviceOf(image);
  CFileSystemNode* root = ReadExistingVolume(dev.get(), nullptr);
  ASSERT_NE(root, nullptr);
  auto paths = ntfstest::PathsOf(root);

  struct Key {
    const char* path;
    uint64_t size;
    const char* md5;
  };
  const Key key[] = {
      {"res1.dat", 101, "9036637712b491904cd0bfbdbe648453"},
      {"sing1.dat", 780, "59b20779f69ff9f0ac5fcd2c38835a79"},
      {"mult1.dat", 3801, "ffd27bd782bdce67750b6b9ee069d2ef"},
      {"frag1.dat", 1584, "7a3bc5b763bef201202108f4ba128149"},
      {"frag2.dat", 3873, "0e80ab84ef0087e60dfc67b88a1cf13e"},
      {"dir1/mult2.dat", 1715, "59cf0e9cd107bc1e75afb7374f6e05bb"},
      {"dir1/dir2/frag3.dat", 2027, "21121699487f3fbbdb9a4b3391b6d3e0"},
      {"LostFiles/#Dir1/sing2.dat", 1005, "c229626f6a71b167ad7e50c4f2fccdb1"},
  };
  for (const auto& k : key) {
    SCOPED_TRACE(k.path);
    // On a miss, the whole tree is printed to show where the file landed instead.
    ASSERT_TRUE(paths.count(k.path)) << ntfstest::Dump(root);
    const IFileProperties* p = paths[k.path]->GetProperties();
    EXPECT_TRUE(p->GetState() & ENTRY_DELETED);
    EXPECT_EQ(p->GetSize(), k.size);
    EXPECT_EQ(HashOf("md5sum", Content(dev.get(), paths[k.path]), dir), k.md5);
    // The image was made on 29 February 2004.
    uint64_t t = 0;
    const filetime::Civil when = filetime::ToCivil(*p->GetCreationTime(&t));
    // The civil date is packed as yyyymmdd: 2004*10000 + 2*100 + 29 = 20040229.
    EXPECT_EQ(when.year * 10000 + when.month * 100 + when.day, 20040229);
  }
  for (const char* folder : {"dir1", "dir1/dir2"}) {
    ASSERT_TRUE(paths.count(folder));
    EXPECT_TRUE(paths[folder]->GetProperties()->GetState() & ENTRY_DELETED) << folder;
    EXPECT_TRUE(IsFolder(*paths[folder]->GetProperties())) << folder;
  }
  // Both entries are compared for equality, so they carry no ENTRY_DELETED bit and fall outside
  // the count below.
  EXPECT_EQ(paths["LostFiles"]->GetProperties()->GetState(), ENTRY_PLACEHOLDER);
  EXPECT_EQ(paths["LostFiles/#Dir1"]->GetProperties()->GetState(), ENTRY_ORPHAN);

  // Nothing else is deleted.
  std::set<std::string> deleted;
  for (const auto& [path, node] : paths)
    if (node->GetProperties()->GetState() & ENTRY_DELETED) deleted.insert(path);
  // Eight keyed files plus dir1 and dir1/dir2 make 10.
  EXPECT_EQ(deleted.size(), std::size(key) + 2) << ntfstest::Dump(root);
  DeleteTree(root);
}

// A compressed file of a Windows 10 volume (inside a partitioned disk),
// saved decompressed exactly as The Sleuth Kit reads it.
TEST(NtfsTestdata, CompressedFileOfRamSlackImageMatchesIcat) {
  const std::string gz = Testdata("msuhanov_ntfs-samples/ntfs-ramslack.raw.gz");
  REQUIRE_TESTDATA(gz);
  if (!HaveTool("icat")) GTEST_SKIP() << "icat (sleuthkit) is not installed";
  RegisterFileSystem(&kNtfsFileSystem);
  testsupport::TempDir dir;
  const std::string img = testsupport::Unpack(gz, dir.path());
  ASSERT_FALSE(img.empty());
  CVolumeDevice disk(img);
  ASSERT_TRUE(disk.IsOpen());
  // The volume starts at sector 128 of the disk and runs to its end. icat is given the same offset
  // with -o 128.
  CPartitionDevice volume(&disk, 128, disk.GetSectorCount() - 128);
  CFileSystemNode* root = ReadExistingVolume(&volume, nullptr);
  ASSERT_NE(root, nullptr);
  auto paths = ntfstest::PathsOf(root);
  ASSERT_TRUE(paths.count("1.txt")) << ntfstest::Dump(root);
  CFileNode* file = paths["1.txt"];
  EXPECT_TRUE(file->GetProperties()->GetAttributes() & ATTR_COMPRESSED);
  const std::vector<uint8_t> ours = Content(&volume, file);

  std::string expected;
  // Reads record 39 through icat and hashes it with sha256sum. The first 64 characters of that
  // output are the hex digest.
  ASSERT_EQ(testsupport::RunCommand("icat -o 128 " + testsupport::ShellQuote(img) + " 39 | sha256sum", &expected), 0);
  EXPECT_EQ(ntfstest::Sha256Hex(ours), expected.substr(0, 64));
  // The decompressed length must equal the file's logical size.
  EXPECT_EQ(ours.size(), file->GetProperties()->GetSize());
  DeleteTree(root);
}

// A file under so many names that they fill eleven extension records.
TEST(NtfsTestdata, FileWithAttributeListIsReadWhole) {
  const std::string gz = Testdata("msuhanov_dfir_ntfs/ntfs3_attrlist.raw.gz");
  REQUIRE_TESTDATA(gz);
  RegisterFileSystem(&kNtfsFileSystem);
  testsupport::TempDir dir;
  const std::string img = testsupport::Unpack(gz, dir.path());
  auto image = testsupport::ReadFile(img);
  auto dev = ntfstest::DeviceOf(image);
  CFileSystemNode* root = ReadExistingVolume(dev.get(), nullptr);
  ASSERT_NE(root, nullptr);
  // Every name of record 27 is one of "<n>.txt"; the record is listed once.
  int linked = 0;
  CFileNode* file = nullptr;
  // Only the root's direct children are scanned, and a node counts only if it has at least one
  // extension record reference.
  for (CFileNode* c = root->FirstChild(); c; c = c->NextSibling()) {
    const std::string name = ntfstest::NameOf(c);
    auto* p = dynamic_cast<CNTFSFileProperties*>(c->GetProperties());
    if (p && p->GetExtensionRefs() && !p->GetExtensionRefs()->empty()) {
      ++linked;
      file = c;
    }
  }
  // All the names of the one record collapse into a single listed node.
  ASSERT_EQ(linked, 1) << ntfstest::Dump(root);
  auto* props = dynamic_cast<CNTFSFileProperties*>(file->GetProperties());
  EXPECT_EQ(props->GetExtensionRefs()->size(), 11u);  // records 28 to 38
  EXPECT_EQ(props->GetSize(), 4u);
  EXPECT_EQ(HashOf("md5sum", Content(dev.get(), file), dir), "ba1f2511fc30423bdbb183fe33f3dd0f");
  DeleteTree(root);
}

}  // namespace
