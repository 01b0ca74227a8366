// Helpers shared by the test executables.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "diag/log.h"

namespace testsupport {

// A fresh folder under the build tree's temporary area, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a shell command; returns its exit status (-1 when it could not run)
// and, when `output` is given, what it printed on standard output.
int RunCommand(const std::string& command, std::string* output = nullptr);
// Quotes a string for the shell.
std::string ShellQuote(const std::string& s);

// Starts this test program again as a second process that runs only the
// current test, with `role` in its BRONTALIX_TEST_CHILD; waits for it and
// returns its exit code (-1 when it could not start or did not end in time).
// The same on Linux and Windows, so cross-process tests need no fork().
int RunTestInChildProcess(const std::string& role);
// What RunTestInChildProcess gave this process; empty in the first one.
std::string ChildProcessRole();

#ifdef _WIN32
// A drive letter no drive has, standing for `device` (a path of the
// system's, as the volume manager's "\Device\HarddiskDmVolumes\...") while
// this lives; letter() is 0 when none could be defined.
class DriveLetterFor {
 public:
  explicit DriveLetterFor(const std::string& device);
  ~DriveLetterFor();
  DriveLetterFor(const DriveLetterFor&) = delete;
  DriveLetterFor& operator=(const DriveLetterFor&) = delete;
  char letter() const { return letter_; }

 private:
  char letter_ = 0;
  std::string device_;
};
#endif

// Unmounts what a test mounted on `folder` when it goes out of scope.
class UnmountOnExit {
 public:
  explicit UnmountOnExit(std::string folder) : folder_(std::move(folder)) {}
  ~UnmountOnExit();
  UnmountOnExit(const UnmountOnExit&) = delete;
  UnmountOnExit& operator=(const UnmountOnExit&) = delete;

 private:
  std::string folder_;
};

std::vector<uint8_t> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& data);

// The shared test-data folder from BRONTALIX_TESTDATA; empty when unset.
std::string TestdataDir();
// The fixture scripts' folder.
std::string FixturesDir();

// Unpacks a .gz, .xz or single-file .zip into `dir` and returns the path of
// the unpacked file (a plain file is returned as it is). Empty on failure.
std::string Unpack(const std::string& path, const std::string& dir);

// A loop device attached to an image; unmounted wherever it is mounted and
// detached on destruction.
class LoopDevice {
 public:
  // Null (with the reason in `why`) when not root or loop devices cannot be
  // attached here; tests then skip.
  static std::unique_ptr<LoopDevice> Attach(const std::string& image, bool read_only, std::string* why);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& path() const { return path_; }

 private:
  explicit LoopDevice(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// A log that keeps what it is given, for tests that check log lines.
class MemoryLog : public ILog {
 public:
  bool OpenFileW(const std::wstring&) override { return true; }
  bool OpenFileA(const std::string&) override { return true; }
  bool Write(const void* bytes, size_t length) override {
    std::lock_guard<std::mutex> g(lock_);
    text_.append(static_cast<const char*>(bytes), length);
    return true;
  }
  std::string Text() {
    std::lock_guard<std::mutex> g(lock_);
    return text_;
  }

 private:
  std::mutex lock_;
  std::string text_;
};

}  // namespace testsupport
