#include "platform/file_output.h"
#include "support/test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testsupport {

TempDir::TempDir() {
  std::string base = std::string(BRONTALIX_BINARY_DIR) + "/test-tmp";
  platform::CreateFolder(base);
  std::string templ = base + "/t.XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
  if (!path_.empty()) RunCommand("rm -rf " + ShellQuote(path_));
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    if (output) output->append(buf, n);
  int status = ::pclose(p);
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  // In one read: byte-wise iteration costs seconds per image in a debug build.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  const std::streamoff size = f.tellg();
  if (size <= 0) return {};
  std::vector<uint8_t> data(static_cast<size_t>(size));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(data.data()), size);
  data.resize(static_cast<size_t>(f.gcount()));
  return data;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

std::string TestdataDir() {
  const char* v = std::getenv("BRONTALIX_TESTDATA");
  return v ? v : "";
}

std::string FixturesDir() { return BRONTALIX_FIXTURES_DIR; }

std::string Unpack(const std::string& path, const std::string& dir) {
  auto ends = [&](const std::string& suffix) {
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  std::string base = path.substr(path.rfind('/') + 1);
  if (ends(".gz") || ends(".xz")) {
    std::string out = dir + "/" + base.substr(0, base.size() - 3);
    std::string tool = ends(".gz") ? "gzip" : "xz";
    if (RunCommand(tool + " -dc " + ShellQuote(path) + " > " + ShellQuote(out)) != 0) return {};
    return out;
  }
  if (ends(".zip")) {
    std::string listing;
    if (RunCommand("unzip -Z1 " + ShellQuote(path), &listing) != 0) return {};
    std::string first = listing.substr(0, listing.find('\n'));
    if (RunCommand("unzip -o -q " + ShellQuote(path) + " -d " + ShellQuote(dir)) != 0) return {};
    return dir + "/" + first;
  }
  return path;
}

std::unique_ptr<LoopDevice> LoopDevice::Attach(const std::string& image, bool read_only, std::string* why) {
  if (::geteuid() != 0) {
    *why = "attaching a loop device needs root";
    return nullptr;
  }
  std::string dev;
  if (RunCommand(std::string("losetup -f --show ") + (read_only ? "-r " : "") + ShellQuote(image) + " 2>/dev/null",
                 &dev) != 0 ||
      dev.empty()) {
    *why = "loop devices cannot be attached on this machine";
    return nullptr;
  }
  dev.erase(dev.find_last_not_of('\n') + 1);
  return std::unique_ptr<LoopDevice>(new LoopDevice(dev));
}

LoopDevice::~LoopDevice() {
  RunCommand("umount " + ShellQuote(path_) + " 2>/dev/null; losetup -d " + ShellQuote(path_));
}

}  // namespace testsupport
