// The operations the front ends call: a volume named on the command line
// or picked in a list is read by the reader its file system registered, and
// what no reader can read is refused with the user's text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/texts.h"
#include "core/file_systems.h"
#include "core/operations.h"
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

}  // namespace
