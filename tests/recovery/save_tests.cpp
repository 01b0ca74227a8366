// Saving found files over a memory device and hand-built run lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "common/filetime.h"
#include "model/file_content_reader.h"
#include "model/file_system_registry.h"
#include "platform/file_output.h"
#include "recovery/efs_image.h"
#include "recovery/save_file.h"
#include "recovery/save_tree.h"
#include "recovery_test_util.h"
#include "support/test_support.h"

using rectest::Exists;
using rectest::RecordingCallback;
using rectest::Tree;

namespace {

constexpr uint64_t kBase = 16;  // the file system's cluster 0
constexpr int kSpc = 8;         // 4 KiB clusters
constexpr size_t kCluster = kSpc * 512;

class SaveTest : public ::testing::Test {
 protected:
  SaveTest() : dev_(rectest::PatternDevice(2048)), tree_(kBase, kSpc) {
    ctx_.device = dev_.get();
    ctx_.callback = &cb_;
  }

  // What the device holds for a run list: clusters in order, holes as zeros,
  // cut at `size`.
  std::vector<uint8_t> Expected(const std::vector<DataRun>& runs, uint64_t size) {
    std::vector<uint8_t> out;
    for (const DataRun& r : runs) {
      for (uint64_t c = 0; c < r.length; ++c) {
        if (r.IsHole()) {
          out.insert(out.end(), kCluster, 0);
        } else {
          const uint8_t* p = dev_->SectorData(kBase + (static_cast<uint64_t>(r.start) + c) * kSpc);
          out.insert(out.end(), p, p + kCluster);
        }
      }
    }
    if (out.size() > size) out.resize(size);
    return out;
  }

  int Save(CFileNode* file, const std::string& path) { return SaveFile(&ctx_, file, path); }

  testsupport::TempDir tmp_;
  std::unique_ptr<CMemoryDev> dev_;
  Tree tree_;
  RecordingCallback cb_;
  SaveContext ctx_;
};

TEST_F(SaveTest, WritesTheRunsBytes) {
  struct Case {
    const char* what;
    std::vector<DataRun> runs;
    uint64_t size;
    uint64_t written;  // bytes the file ends up with
  };
  const Case cases[] = {
      {"1000 bytes on 4 KiB clusters", {{2, 1}}, 1000, 1000},
      {"several runs, short last cluster", {{5, 3}, {1, 2}}, 3 * kCluster + 5000, 3 * kCluster + 5000},
      {"a hole reads as zeros", {{1, 1}, {kHoleStart, 2}, {4, 1}}, 4 * kCluster, 4 * kCluster},
      {"one run over several 64 KiB chunks", {{3, 40}}, 40 * kCluster - 7, 40 * kCluster - 7},
      {"runs ending before the size leave the file shorter", {{1, 1}}, 10000, kCluster},
      {"empty run list", {}, 0, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    cb_ = RecordingCallback();
    CFileNode* file = tree_.File(nullptr, u"f", c.size, c.runs);
    const std::string path = tmp_.File("case" + std::to_string(i++));
    ASSERT_EQ(Save(file, path), SAVE_OK) << c.what;
    auto got = testsupport::ReadFile(path);
    EXPECT_EQ(got.size(), c.written) << c.what;
    EXPECT_TRUE(got == Expected(c.runs, c.size)) << c.what;
    EXPECT_EQ(cb_.bytes, c.written) << c.what;
    EXPECT_EQ(cb_.files, 1u) << c.what;
    EXPECT_EQ(cb_.names, std::vector<std::u16string>{u"f"}) << c.what;
  }
}

TEST_F(SaveTest, FilesWithoutRunList) {
  CFileNode* empty = tree_.File(nullptr, u"empty", 0, {}, ATTR_ARCHIVE, false);
  ASSERT_EQ(Save(empty, tmp_.File("empty")), SAVE_OK);
  EXPECT_TRUE(Exists(tmp_.File("empty")));
  EXPECT_EQ(testsupport::ReadFile(tmp_.File("empty")).size(), 0u);
  CFileNode* lost = tree_.File(nullptr, u"lost", 10, {}, ATTR_ARCHIVE, false);
  EXPECT_EQ(Save(lost, tmp_.File("lost")), SAVE_FAILED);
  EXPECT_FALSE(Exists(tmp_.File("lost")));  // nothing is left that could pass for it
}

TEST_F(SaveTest, NodesThatAreNotFilesFail) {
  EXPECT_EQ(Save(nullptr, tmp_.File("x")), SAVE_FAILED);
  EXPECT_EQ(Save(tree_.Folder(nullptr, u"d"), tmp_.File("x")), SAVE_FAILED);
  // A node outside any file system has no location for its runs.
  auto* p = new CMyFileProperties;
  CFileNode orphan(p);
  EXPECT_EQ(Save(&orphan, tmp_.File("x")), SAVE_FAILED);
  delete p;
}

TEST_F(SaveTest, ReadErrorWritesZeroChunkAndSucceeds) {
  const std::vector<DataRun> runs = {{0, 40}};  // 320 sectors: chunks of 128, 128, 64
  dev_->FailSector(kBase + 130);
  CFileNode* file = tree_.File(nullptr, u"f", 40 * kCluster, runs);
  ASSERT_EQ(Save(file, tmp_.File("f")), SAVE_OK);
  auto got = testsupport::ReadFile(tmp_.File("f"));
  auto want = Expected(runs, 40 * kCluster);
  std::fill(want.begin() + 65536, want.begin() + 131072, 0);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST_F(SaveTest, WriteFailureFailsTheFile) {
  CFileNode* file = tree_.File(nullptr, u"f", 40 * kCluster, {{0, 40}});
#ifdef _WIN32
  // Windows has no device that is always full: a file system with room for
  // one page, mounted by the shell under Wine, fills up instead.
  const std::string full = tmp_.File("full");
  testsupport::RunCommand("mkdir -p " + testsupport::ShellQuote(full));
  if (testsupport::RunCommand("mount -t tmpfs -o size=4k tmpfs " + testsupport::ShellQuote(full) + " 2>/dev/null") !=
      0)
    GTEST_SKIP() << "no small file system can be mounted here";
  testsupport::UnmountOnExit unmount(full);
  EXPECT_EQ(Save(file, full + "/f"), SAVE_FAILED);
#else
  EXPECT_EQ(Save(file, "/dev/full"), SAVE_FAILED);
  EXPECT_FALSE(platform::IsRegularFile("/dev/full"));  // a device named as the target is never removed
  EXPECT_TRUE(Exists("/dev/full"));
#endif
  EXPECT_EQ(cb_.files, 0u);
}

TEST_F(SaveTest, CancelStopsTheFile) {
  cb_.cancelAfterBytesCalls = 1;
  CFileNode* file = tree_.File(nullptr, u"f", 40 * kCluster, {{0, 40}});
  EXPECT_EQ(Save(file, tmp_.File("f")), SAVE_CANCELLED);
  EXPECT_FALSE(Exists(tmp_.File("f")));  // a file cut short is removed, not left to pass for a whole one
}

TEST_F(SaveTest, CancelUnwindsTheWholeTree) {
  CFileNode* folder = tree_.Folder(nullptr, u"d");
  tree_.File(folder, u"one", 100, {{0, 1}});
  tree_.File(folder, u"two", 100, {{1, 1}});
  tree_.File(nullptr, u"three", 100, {{2, 1}});
  cb_.cancelAfterBytesCalls = 1;
  std::string partition;
  int result = -1;
  ASSERT_TRUE(SavePartitionTree(&cb_, dev_.get(), tree_.root(), tmp_.path(), &partition, &result));
  EXPECT_EQ(result, SAVE_CANCELLED);
  EXPECT_FALSE(Exists(partition + "/d/one"));  // cut short by the cancel, and removed
  EXPECT_FALSE(Exists(partition + "/d/two"));
  EXPECT_FALSE(Exists(partition + "/three"));
}

// A file that fails in a tree leaves no target behind, while the files
// around it are saved.
TEST_F(SaveTest, FailedFileInATreeLeavesNothing) {
  tree_.File(nullptr, u"before", 100, {{0, 1}});
  tree_.File(nullptr, u"lost", 100, {}, ATTR_ARCHIVE, false);  // no runs: cannot be saved
  tree_.File(nullptr, u"after", 100, {{1, 1}});
  std::string partition;
  int result = -1;
  ASSERT_TRUE(SavePartitionTree(&cb_, dev_.get(), tree_.root(), tmp_.path(), &partition, &result));
  EXPECT_EQ(result, SAVE_OK);
  EXPECT_TRUE(Exists(partition + "/before"));
  EXPECT_FALSE(Exists(partition + "/lost"));
  EXPECT_TRUE(Exists(partition + "/after"));
  EXPECT_EQ(cb_.files, 2u);
}

// Seconds of the modification and access times as stat gives them (whole
// seconds only from the Windows C runtime).
#ifdef _WIN32
int64_t ModifiedSeconds(const struct stat& st) { return st.st_mtime; }
int64_t AccessedSeconds(const struct stat& st) { return st.st_atime; }
#else
int64_t ModifiedSeconds(const struct stat& st) { return st.st_mtim.tv_sec; }
int64_t AccessedSeconds(const struct stat& st) { return st.st_atim.tv_sec; }
#endif

TEST_F(SaveTest, TimesAndReadOnly) {
  const uint64_t modified = filetime::FromUnix(1000000000, 123400);
  const uint64_t accessed = filetime::FromUnix(1100000000);
  auto make = [&](const char16_t* name, uint16_t attributes, uint32_t valid) {
    CFileNode* f = tree_.File(nullptr, name, 10, {{0, 1}}, attributes);
    Tree::Props(f)->SetModificationTime(modified);
    Tree::Props(f)->SetAccessTime(accessed);
    Tree::Props(f)->SetValidFields(valid);
    return f;
  };
  struct stat st {};
  ASSERT_EQ(Save(make(u"plain", ATTR_ARCHIVE | ATTR_HIDDEN | ATTR_SYSTEM, FIELDS_FILE_SYSTEM), tmp_.File("plain")),
            SAVE_OK);
  ASSERT_EQ(::stat(tmp_.File("plain").c_str(), &st), 0);
  EXPECT_EQ(ModifiedSeconds(st), 1000000000);
#ifndef _WIN32
  EXPECT_EQ(st.st_mtim.tv_nsec, 123400);
#endif
  EXPECT_EQ(AccessedSeconds(st), 1100000000);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);

  // Read-only clears the write bits and still gets its times.
  ASSERT_EQ(Save(make(u"ro", ATTR_READONLY, FIELDS_FILE_SYSTEM), tmp_.File("ro")), SAVE_OK);
  ASSERT_EQ(::stat(tmp_.File("ro").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(ModifiedSeconds(st), 1000000000);

  // Without a valid modification time the file keeps the one the save gave it.
  const time_t before = ::time(nullptr);
  ASSERT_EQ(Save(make(u"nomod", ATTR_ARCHIVE, FIELDS_FILE_SYSTEM & ~FIELD_MODIFIED), tmp_.File("nomod")), SAVE_OK);
  ASSERT_EQ(::stat(tmp_.File("nomod").c_str(), &st), 0);
  EXPECT_GE(ModifiedSeconds(st), before - 1);
  EXPECT_EQ(AccessedSeconds(st), 1100000000);
}

TEST_F(SaveTest, PartitionTreeSavesTheSelection) {
  CFileNode* docs = tree_.Folder(nullptr, u"docs", CHECK_PARTLY);
  tree_.File(docs, u"a.txt", 100, {{0, 1}});
  CFileNode* skipped = tree_.File(docs, u"b.txt", 100, {{1, 1}});
  Tree::Props(skipped)->SetCheckState(CHECK_NONE);
  CFileNode* off = tree_.Folder(nullptr, u"off", CHECK_NONE);
  tree_.File(off, u"c.txt", 100, {{2, 1}});  // selected, but its folder is not
  tree_.File(nullptr, u"top.bin", 5000, {{3, 2}});

  for (const char* expected : {"1 NTFS", "1 NTFS_000"}) {
    std::string partition;
    int result = -1;
    ASSERT_TRUE(SavePartitionTree(&cb_, dev_.get(), tree_.root(), tmp_.path(), &partition, &result));
    EXPECT_EQ(result, SAVE_OK);
    EXPECT_EQ(partition, tmp_.File(expected));
    EXPECT_TRUE(testsupport::ReadFile(partition + "/docs/a.txt") == Expected({{0, 1}}, 100));
    EXPECT_TRUE(testsupport::ReadFile(partition + "/top.bin") == Expected({{3, 2}}, 5000));
    EXPECT_FALSE(Exists(partition + "/docs/b.txt"));
    EXPECT_FALSE(Exists(partition + "/off"));
  }
  EXPECT_EQ(cb_.files, 4u);
}

TEST_F(SaveTest, PartitionTreeRefusals) {
  std::string partition;
  int result = -1;
  EXPECT_FALSE(SavePartitionTree(&cb_, dev_.get(), tree_.root(), tmp_.File("missing"), &partition, &result));
  Tree::Props(tree_.root())->SetCheckState(CHECK_NONE);
  EXPECT_FALSE(SavePartitionTree(&cb_, dev_.get(), tree_.root(), tmp_.path(), &partition, &result));
  EXPECT_EQ(result, -1);
}

// A file whose folder cannot be made lands in the base folder.
TEST_F(SaveTest, FolderThatCannotBeMadeSendsFilesToBaseFolder) {
  CFileNode* deep = tree_.Folder(nullptr, u"d");
  tree_.File(deep, u"f.txt", 10, {{0, 1}});
  SaveContext ctx;
  ctx.device = dev_.get();
  const std::string missing = tmp_.File("missing");
  EXPECT_EQ(SaveFolderContents(&ctx, tmp_.path(), tree_.root(), &missing), SAVE_OK);
  EXPECT_TRUE(Exists(tmp_.File("f.txt")));
  EXPECT_EQ(SaveFolderContents(&ctx, tmp_.path(), tree_.root(), nullptr), SAVE_OK);
  EXPECT_TRUE(Exists(tmp_.File("f_000.txt")));
}

// Folders are made when the first file inside them is saved: a folder that
// leads to nothing (empty, unticked files only, files whose data is gone)
// never appears, and a tree with nothing to save makes not even its own
// folder. A file whose data is gone is not written and not counted.
TEST_F(SaveTest, FoldersAreMadeOnlyForFilesSaved) {
  CFileNode* a = tree_.Folder(nullptr, u"a");
  CFileNode* b = tree_.Folder(a, u"b");
  tree_.Folder(b, u"empty");
  CFileNode* c = tree_.Folder(b, u"c");
  tree_.File(c, u"f.txt", 100, {{0, 1}});
  CFileNode* lost = tree_.Folder(a, u"lost");
  CFileNode* gone = tree_.File(lost, u"gone.tmp", 5000, {});
  Tree::Props(gone)->SetState(ENTRY_DELETED);
  Tree::Props(gone)->SetCondition(FileCondition::kNoData);
  CFileNode* off = tree_.Folder(nullptr, u"off", CHECK_PARTLY);
  Tree::Props(tree_.File(off, u"unticked", 100, {{1, 1}}))->SetCheckState(CHECK_NONE);

  std::string partition;
  int result = -1;
  ASSERT_TRUE(SavePartitionTree(&cb_, dev_.get(), tree_.root(), tmp_.path(), &partition, &result));
  EXPECT_EQ(result, SAVE_OK);
  EXPECT_EQ(partition, tmp_.File("1 NTFS"));
  EXPECT_TRUE(testsupport::ReadFile(partition + "/a/b/c/f.txt") == Expected({{0, 1}}, 100));
  for (const char* absent : {"/a/b/empty", "/a/lost", "/off"}) EXPECT_FALSE(Exists(partition + absent)) << absent;
  EXPECT_EQ(cb_.files, 1u);

  // Nothing left to save: no folder at all.
  Tree::Props(a)->SetCheckState(CHECK_NONE);
  partition = "?";
  ASSERT_TRUE(SavePartitionTree(&cb_, dev_.get(), tree_.root(), tmp_.path(), &partition, &result));
  EXPECT_EQ(result, SAVE_OK);
  EXPECT_EQ(partition, "");
  EXPECT_FALSE(Exists(tmp_.File("1 NTFS_000")));
}

// The target file is written through the descriptor that created it: a
// link planted at its path after it was made (say by another process on a
// shared destination) is never followed out of the destination.
TEST_F(SaveTest, TargetIsWrittenThroughTheHandleThatCreatedIt) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the open target cannot be removed or replaced (it is not shared for deleting), "
                  "so no link can be planted there";
#endif
  class PlantingCallback : public RecordingCallback {
   public:
    std::string target, victim;
    int CurrentFile(std::u16string_view name) override {
      std::filesystem::remove(target);
      std::filesystem::create_symlink(victim, target);
      return RecordingCallback::CurrentFile(name);
    }
  } planting;
  const std::string dest = tmp_.File("dest");
  std::filesystem::create_directory(dest);
  planting.target = dest + "/1 NTFS/f.txt";
  planting.victim = tmp_.File("victim");
  testsupport::WriteFile(planting.victim, {'k', 'e', 'e', 'p'});
  tree_.File(nullptr, u"f.txt", 3000, {{2, 1}});
  std::string partition;
  int result = -1;
  ASSERT_TRUE(SavePartitionTree(&planting, dev_.get(), tree_.root(), dest, &partition, &result));
  EXPECT_EQ(result, SAVE_OK);
  EXPECT_EQ(testsupport::ReadFile(planting.victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(planting.files, 1u);
}

TEST_F(SaveTest, SingleFileGoesToTheChosenPath) {
  CFileNode* file = tree_.File(nullptr, u"f", 6000, {{7, 2}});
  const std::string target = tmp_.File("chosen.bin");
  testsupport::WriteFile(target, std::vector<uint8_t>(100000, 9));  // the user agreed to replace it
  std::atomic<int> pumps{0};
  EXPECT_EQ(SaveSingleFile(&cb_, dev_.get(), file, target, [&] { ++pumps; }), SAVE_OK);
  EXPECT_TRUE(testsupport::ReadFile(target) == Expected({{7, 2}}, 6000));
  EXPECT_EQ(SaveSingleFile(&cb_, dev_.get(), nullptr, target), SAVE_FAILED);
}

TEST(RunWithMessagePump, PumpRunsOnCallingThreadUntilJobEndsAndAThrowGivesTheFailureValue) {
  const auto caller = std::this_thread::get_id();
  std::atomic<int> pumps{0};
  std::atomic<bool> pumpOnCaller{true};
  int result = RunWithMessagePump(
      [&] {
        EXPECT_NE(std::this_thread::get_id(), caller);
        while (pumps.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 42;
      },
      [&] {
        if (std::this_thread::get_id() != caller) pumpOnCaller = false;
        ++pumps;
      },
      -1, kSavePumpInterval);
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(pumpOnCaller.load());
  // Without a pump the job still runs to its end.
  EXPECT_EQ(RunWithMessagePump([] { return 7; }, MessagePump{}, -1), 7);
  // A job that throws never reaches the caller as an exception.
  EXPECT_EQ(RunWithMessagePump([]() -> int { throw std::runtime_error("disk gone"); }, MessagePump{}, SAVE_FAILED),
            SAVE_FAILED);
}

TEST_F(SaveTest, ReadFileToMemory) {
  SaveContext ctx;
  ctx.device = dev_.get();
  std::vector<uint8_t> out;
  ASSERT_TRUE(ReadFileToMemory(&ctx, tree_.File(nullptr, u"a", 1000, {{2, 1}}), &out));
  EXPECT_TRUE(out == Expected({{2, 1}}, 1000));
  // Runs that end early leave zeros up to the size.
  ASSERT_TRUE(ReadFileToMemory(&ctx, tree_.File(nullptr, u"b", kCluster + 10, {{2, 1}}), &out));
  ASSERT_EQ(out.size(), kCluster + 10);
  EXPECT_EQ(std::count(out.begin() + kCluster, out.end(), 0), 10);
  EXPECT_FALSE(ReadFileToMemory(&ctx, tree_.Folder(nullptr, u"d"), &out));
  EXPECT_FALSE(ReadFileToMemory(&ctx, tree_.File(nullptr, u"huge", kMaxMemoryFileSize + 1, {{0, 1}}), &out));
}

// A preview reads behind a progress dialog: the bytes are reported as they
// come, and a cancel stops the read without handing out a partial buffer.
TEST_F(SaveTest, ReadFileToMemoryReportsProgressAndCancels) {
  CFileNode* file = tree_.File(nullptr, u"big", 3 * kSaveChunkBytes, {{2, 48}});
  std::vector<uint8_t> out;
  ASSERT_TRUE(ReadFileToMemory(&ctx_, file, &out));
  EXPECT_EQ(cb_.bytes, 3 * kSaveChunkBytes);
  EXPECT_TRUE(cb_.names.empty());  // no file is being saved
  EXPECT_EQ(cb_.files, 0u);

  RecordingCallback cancelling;
  cancelling.cancelAfterBytesCalls = 2;
  ctx_.callback = &cancelling;
  out.clear();
  EXPECT_FALSE(ReadFileToMemory(&ctx_, file, &out));
  EXPECT_EQ(ctx_.result, SAVE_CANCELLED);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(cancelling.byteCalls, 2);
}

// Stands in for the NTFS reader of resident data and $EFS streams.
class FakeNtfsReader : public IFileContentReader {
 public:
  bool ReadResidentData(CFileNode*, IStorageDev*, uint8_t* buffer, size_t size, size_t* bytes) const override {
    if (resident.size() > size) return false;
    std::copy(resident.begin(), resident.end(), buffer);
    *bytes = resident.size();
    return true;
  }
  bool ReadEfsStream(CFileNode*, IStorageDev*, uint8_t* buffer, size_t size, size_t* bytes) const override {
    if (efs.size() > size) return false;
    std::copy(efs.begin(), efs.end(), buffer);
    *bytes = efs.size();
    return true;
  }
  std::vector<uint8_t> resident, efs;
};

// Makes `reader` the content reader of the test tree's file system (NTFS)
// while it lives.
class InstalledReader {
 public:
  explicit InstalledReader(const FakeNtfsReader* reader) {
    descriptor_.name = "test-ntfs";
    descriptor_.types = {FS_NTFS};
    descriptor_.contentReader = reader;
    RegisterFileSystem(&descriptor_);
  }
  ~InstalledReader() { UnregisterFileSystem(descriptor_.name); }

 private:
  FileSystemDescriptor descriptor_;
};

class ResidentRuns : public IDataRunList {
 public:
  int IsResident() const override { return 1; }
};

CFileNode* ResidentFile(Tree& tree, uint64_t size) {
  CFileNode* f = tree.File(nullptr, u"res", size, {}, ATTR_ARCHIVE, false);
  auto runs = std::make_unique<ResidentRuns>();
  runs->AddRun({100, 1});
  Tree::Props(f)->SetDataRunList(std::move(runs));
  return f;
}

TEST_F(SaveTest, ResidentDataComesFromTheInstalledReader) {
  CFileNode* file = ResidentFile(tree_, 5);
  // Without a reader installed the file fails cleanly.
  EXPECT_EQ(Save(file, tmp_.File("none")), SAVE_FAILED);

  FakeNtfsReader reader;
  reader.resident = {'h', 'e', 'l', 'l', 'o'};
  InstalledReader installed(&reader);
  EXPECT_EQ(Save(file, tmp_.File("res")), SAVE_OK);
  EXPECT_EQ(testsupport::ReadFile(tmp_.File("res")), reader.resident);
  EXPECT_EQ(cb_.bytes, 5u);
  std::vector<uint8_t> out;
  EXPECT_TRUE(ReadFileToMemory(&ctx_, file, &out));
  EXPECT_EQ(out, reader.resident);
  reader.resident.assign(5000, 1);  // does not fit the 4 KiB buffer
  EXPECT_EQ(Save(file, tmp_.File("big")), SAVE_FAILED);
}

uint32_t U32At(const std::vector<uint8_t>& d, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}

TEST_F(SaveTest, EncryptedFileBecomesImageAndRawFormatFile) {
  FakeNtfsReader reader;
  reader.efs.assign(100, 0xAB);
  reader.efs[0] = 100;  // the stream begins with its own length
  InstalledReader installed(&reader);
  CFileNode* file = tree_.File(nullptr, u"secret.doc", 1000, {{4, 1}}, ATTR_ARCHIVE | ATTR_ENCRYPTED);
  const std::string path = tmp_.File("secret.doc");
  ASSERT_EQ(Save(file, path), SAVE_OK);

  // The image: header, stream, then the data rounded up to 512 bytes.
  auto image = testsupport::ReadFile(path);
  ASSERT_EQ(image.size(), kEfsImageHeaderSize + 100 + 1024);
  const auto header = MakeEfsImageHeader(100);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), image.begin()));
  EXPECT_EQ(std::string(image.begin() + 4, image.begin() + 12), std::string("R\0O\0B\0S\0", 8));
  EXPECT_EQ(U32At(image, kEfsStreamLengthField), 116u);
  auto data = Expected({{4, 1}}, 1024);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + kEfsImageHeaderSize + 100));
  EXPECT_EQ(cb_.undone, 24u);
  EXPECT_EQ(cb_.bytes - cb_.undone, 1000u);

  // The raw-format file beside it: header and stream, the ::$DATA stream
  // header, then one data block of 512 header bytes and the data.
  auto raw = testsupport::ReadFile(path + ".EFS");
  const size_t block = kEfsImageHeaderSize + 100 + 42;
  ASSERT_EQ(raw.size(), block + 512 + 1024);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + kEfsImageHeaderSize + 100, raw.begin()));
  EXPECT_EQ(U32At(raw, kEfsImageHeaderSize + 100), 42u);
  EXPECT_EQ(U32At(raw, block), 1024u + 512);
  EXPECT_EQ(std::string(raw.begin() + block + 4, raw.begin() + block + 12), std::string("G\0U\0R\0E\0", 8));
  EXPECT_EQ(U32At(raw, block + 24), 0x1F0u);
  EXPECT_EQ(U32At(raw, block + 28), 1024u);
  EXPECT_EQ(U32At(raw, block + 44), 1024u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), raw.begin() + block + 512));
}

}  // namespace
