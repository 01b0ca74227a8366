// A crash in the middle of a save: a forked copy of this test saves the
// deleted files of a FAT volume with the crash handler installed and faults
// after three files. Every file saved before the crash must be whole on
// disk, the one being written the only incomplete file, and the handler
// must have left its dump.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/crash_dump.h"
#include "core/file_systems.h"
#include "core/operations.h"
#include "core/volumes.h"
#include "model/file_node.h"
#include "model/silent_callbacks.h"
#include "platform/crash_handler.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Faults at the first bytes written after `after` files were saved.
class CrashingCallback : public CSilentRecoverCallback {
 public:
  explicit CrashingCallback(uint32_t after) : after_(after) {}
  int FilesDone(uint32_t n) override {
    done_ += n;
    return 0;
  }
  int BytesDone(uint64_t) override {
    if (done_ >= after_) {
      volatile int* volatile nowhere = nullptr;
      *nowhere = 1;
    }
    return 0;
  }

 private:
  uint32_t after_;
  uint32_t done_ = 0;
};

std::map<std::string, std::vector<uint8_t>> FilesBelow(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = testsupport::ReadFile(e.path().string());
  return files;
}

class CrashDuringSave : public ::testing::Test {
 protected:
  void SetUp() override {
    core::RegisterFileSystems();
    image_ = testsupport::Unpack(testsupport::FixturesDir() + "/fat/fat16.img.gz", tmp_.path());
    ASSERT_FALSE(image_.empty());
  }

  // Reads the image's deleted files, ticks them all and saves them into
  // `destination` through `callback`.
  void Save(const std::string& destination, IFileRecoverCallback* callback) {
    core::ChosenVolume volume;
    std::string error;
    ASSERT_TRUE(core::ResolveVolume(image_, {}, listing_, volume, error)) << error;
    FileTreePtr<> view = core::ReadDeletedFiles(volume, nullptr, {}, error);
    ASSERT_NE(view, nullptr) << error;
    view->SetCheckState(view.get(), false, CHECK_SELECTED);
    ASSERT_TRUE(core::MakeDestinationFolders(destination));
    core::SaveSelectedFiles(volume, view->FirstChild(), destination, callback, {});
  }

  testsupport::TempDir tmp_;
  std::string image_;
  core::VolumeListing listing_;
};

TEST_F(CrashDuringSave, FilesSavedBeforeTheCrashAreWhole) {
  const std::string whole = tmp_.File("whole"), crashed = tmp_.File("crashed"), dumps = tmp_.File("dumps");
  CSilentRecoverCallback silent;
  Save(whole, &silent);
  const auto expected = FilesBelow(whole);
  ASSERT_GE(expected.size(), 5u);
  ASSERT_TRUE(fs::create_directory(dumps));

  // The child is this process forked: the folders above are its too.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        platform::CrashHandlerSetup setup;
        setup.dump_folder = dumps;
        setup.version = "test";
        platform::InstallCrashHandler(setup);
        CrashingCallback crashing(3);
        Save(crashed, &crashing);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "");

  size_t complete = 0;
  std::vector<std::string> incomplete;
  for (const auto& [name, bytes] : FilesBelow(crashed)) {
    const auto it = expected.find(name);
    ASSERT_NE(it, expected.end()) << name;
    if (bytes == it->second) {
      ++complete;
    } else {
      // Only a beginning of the file, never different bytes.
      ASSERT_LT(bytes.size(), it->second.size()) << name;
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), it->second.begin())) << name;
      incomplete.push_back(name);
    }
  }
  EXPECT_GE(complete, 3u);
  EXPECT_LE(incomplete.size(), 1u);

  const auto dump = testsupport::ReadFile(dumps + "/qxrdump0.dmp");
  const auto parsed = app::ParseCrashDump(dump);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->signal, static_cast<uint32_t>(SIGSEGV));
  EXPECT_EQ(parsed->version, "test");
  EXPECT_FALSE(parsed->frames.empty());
  // The faulting callback is on the stack the dump keeps.
  const auto frames = app::ResolveFrames(*parsed, "/proc/self/exe");
  bool named = false;
  for (const auto& f : frames) named = named || f.function.find("CrashingCallback::BytesDone") != std::string::npos;
  EXPECT_TRUE(named) << app::CrashStackText(*parsed, frames, "test");
}

}  // namespace
