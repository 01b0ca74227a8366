// Helpers shared by the test executables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

std::vector<uint8_t> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& data);

// The shared test-data folder from BRONTALIX_TESTDATA; empty when unset.
std::string TestdataDir();
// The fixture scripts' folder.
std::string FixturesDir();

// Unpacks a .gz, .xz or single-file .zip into `dir` and returns the path of
// the unpacked file (a plain file is returned as it is). Empty on failure.
std::string Unpack(const std::string& path, const std::string& dir);

}  // namespace testsupport
