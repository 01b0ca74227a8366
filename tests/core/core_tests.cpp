// The operations the front ends call: a volume named on the command line
// or picked in a list is read by the reader its file system registered, and
// what no reader can read is refused with the user's text.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "model/file_properties.h"
#include "model/silent_callbacks.h"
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
