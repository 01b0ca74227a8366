/*
 * Helpers the tests share: temporary folders, shell commands, rerunning the current test in a
 * child process, whole-file reads and writes, unpacking archives from the test-data folder, loop
 * devices and drive letters. On Windows a command is handed to /bin/sh under Wine, and the helper
 * waits for a status file to appear; elsewhere it goes through popen. Unpack and the Linux TempDir
 * and LoopDevice work through RunCommand and ShellQuote, so gzip, xz, unzip, rm and losetup must
 * be on the path. TempDir, UnmountOnExit, LoopDevice and DriveLetterFor undo their work in their
 * destructors.
 */
#include "platform/file_output.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <process.h>

#include "platform/windows/wide.h"
#else
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace testsupport {

#ifdef _WIN32

namespace {
// Together with the pid, this gives each temporary folder of the process its own name.
std::atomic<unsigned> g_next_temp{0};
}  // namespace

TempDir::TempDir() {
  std::string base = std::string(BRONTALIX_BINARY_DIR) + "/test-tmp";
  platform::CreateFolder(base);
  // create_directory returns false when the name already exists, so a leftover folder only moves
  // on to the next number. If all 1000 tries fail, path_ stays empty and the destructor does
  // nothing.
  for (int attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
    std::string candidate = base + "/t." + std::to_string(::_getpid()) + "." + std::to_string(g_next_temp++);
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
  }
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Read-only files (the saved attributes) would stop remove_all.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 ec);
  // Errors are collected in ec and ignored, so a folder that cannot be removed is left behind
  // without failing the test.
  std::filesystem::remove_all(path_, ec);
}

#else

TempDir::TempDir() {
  std::string base = std::string(BRONTALIX_BINARY_DIR) + "/test-tmp";
  platform::CreateFolder(base);
  // mkdtemp replaces the six X characters and creates the folder. It writes into a NUL-terminated
  // buffer, hence the copy into a vector.
  std::string templ = base + "/t.XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
  // The shell's exit status is ignored, so a failed removal leaves the folder behind without
  // failing the test.
  if (!path_.empty()) RunCommand("rm -rf " + ShellQuote(path_));
}

#endif

// Inside single quotes the shell takes every character literally, and each embedded quote becomes
// '\'' (close, escaped quote, reopen). For example, it's becomes 'it'\''s'.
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

#ifdef _WIN32

namespace {

// One argument of a Windows command line, quoted so that the usual parsing
// gives it back unchanged.
std::string WindowsArgument(const std::string& arg) {
  // Backslashes are counted and written only once the next character is known: before a quote
  // there are 2n+1 of them, so the quote stays literal. For example, a\"b gives "a\\\"b".
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace

// The tests' commands are POSIX shell commands of the fixture tools (gzip,
// mtools, mkfs ...), which exist where the Windows build's tests run: under
// Wine on the Linux machine. Wine starts a Unix program but neither waits
// for it nor reports how it ended, so the shell writes the output and the
// exit status to files, and the status file appearing is what is waited for.
int RunCommand(const std::string& command, std::string* output) {
  static std::atomic<unsigned> next{0};
  const std::string base = std::string(BRONTALIX_BINARY_DIR) + "/test-tmp";
  platform::CreateFolder(base);
  const std::string stem = base + "/run." + std::to_string(::_getpid()) + "." + std::to_string(next++);
  const std::string out = stem + ".out", status = stem + ".status";
  // The status goes to a .part file and is then renamed, so once the status file exists it holds
  // the whole number.
  const std::string script = "( " + command + " ) > " + ShellQuote(out) + "; echo $? > " + ShellQuote(status + ".part") +
                             " && mv " + ShellQuote(status + ".part") + " " + ShellQuote(status);
  const std::string line = "/bin/sh -c " + WindowsArgument(script);
  // With a length of -1 the conversion counts the terminating NUL, so wide has room for it.
  std::wstring wide(static_cast<size_t>(::MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Under Wine, drive Z: maps to the Unix root, so this starts the Unix /bin/sh.
  if (!::CreateProcessW(L"Z:\\bin\\sh", wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return -1;  // a real Windows: no POSIX shell and no fixture tools
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  // The status file is polled every 5 ms for up to ten minutes. On a timeout the result is -1, and
  // the output and status files stay behind.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  std::error_code ec;
  while (!std::filesystem::exists(status, ec)) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  int code = -1;
  if (FILE* f = std::fopen(status.c_str(), "r")) {
    // A status file that cannot be read gives -1.
    if (std::fscanf(f, "%d", &code) != 1) code = -1;
    std::fclose(f);
  }
  if (output) {
    std::ifstream in(out, std::ios::binary);
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(out, ec);
  std::filesystem::remove(status, ec);
  return code;
}

#else

int RunCommand(const std::string& command, std::string* output) {
  // Only the command's standard output is captured; its standard error passes through. The output
  // is appended to *output, not assigned.
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    if (output) output->append(buf, n);
  int status = ::pclose(p);
  if (status == -1) return -1;
  // A command ended by a signal, or a failed pclose, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

namespace {
// Marks a process as a child started by RunTestInChildProcess and carries its role.
constexpr char kChildRoleVariable[] = "BRONTALIX_TEST_CHILD";

std::string CurrentTestFilter() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The filter names only the current test, so the child reruns just that test. Outside a running
  // test it is empty.
  return test ? std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name() : std::string();
}
}  // namespace

// An empty role means the process was not started as a child.
std::string ChildProcessRole() {
  const char* role = std::getenv(kChildRoleVariable);
  return role ? role : "";
}

#ifdef _WIN32

int RunTestInChildProcess(const std::string& role) {
  std::wstring program(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
  // A length equal to the buffer size means the path was cut off.
  if (length == 0 || length >= program.size()) return -1;
  program.resize(length);
  std::wstring line = L"\"" + program + L"\" " + platform::Widen(CurrentTestFilter()) + L" --gtest_brief=1";
  // The child takes a copy of this process's environment as it starts.
  const std::wstring variable = platform::Widen(kChildRoleVariable);
  // The variable is set in this process only while CreateProcessW runs and is cleared afterwards,
  // whether or not the child started.
  if (!::SetEnvironmentVariableW(variable.c_str(), platform::Widen(role).c_str())) return -1;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                       &si, &pi);
  ::SetEnvironmentVariableW(variable.c_str(), nullptr);
  if (!started) return -1;
  ::CloseHandle(pi.hThread);
  DWORD code = static_cast<DWORD>(-1);
  // The wait lasts at most five minutes; on a timeout or when the exit code cannot be read, the
  // child is terminated and the result is -1.
  if (::WaitForSingleObject(pi.hProcess, 5 * 60 * 1000) != WAIT_OBJECT_0 || !::GetExitCodeProcess(pi.hProcess, &code)) {
    ::TerminateProcess(pi.hProcess, 1);
    code = static_cast<DWORD>(-1);
  }
  ::CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

DriveLetterFor::DriveLetterFor(const std::string& device) : device_(device) {
  const DWORD used = ::GetLogicalDrives();
  // Letters are scanned from Q down to E, and only the first free one is tried. The break runs
  // even when the definition fails, leaving letter_ at 0.
  for (char letter = 'Q'; letter > 'D'; --letter) {
    if (used & (1u << (letter - 'A'))) continue;
    const wchar_t drive[] = {static_cast<wchar_t>(letter), L':', L'\0'};
    if (::DefineDosDeviceW(DDD_RAW_TARGET_PATH, drive, platform::Widen(device).c_str())) letter_ = letter;
    break;
  }
}

DriveLetterFor::~DriveLetterFor() {
  // A letter_ of 0 means no definition was made, so there is nothing to remove.
  if (letter_ == 0) return;
  const wchar_t drive[] = {static_cast<wchar_t>(letter_), L':', L'\0'};
  ::DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive,
                     platform::Widen(device_).c_str());
}

#else

int RunTestInChildProcess(const std::string& role) {
  const std::string filter = CurrentTestFilter();
  std::string program = "/proc/self/exe", brief = "--gtest_brief=1";
  // /proc/self/exe starts this same executable again.
  char* argv[] = {program.data(), const_cast<char*>(filter.c_str()), brief.data(), nullptr};
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kChildRoleVariable, sizeof kChildRoleVariable - 1) != 0) variables.emplace_back(*e);
  variables.push_back(std::string(kChildRoleVariable) + "=" + role);
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // No file actions are given, so the child writes to this process's standard output and error.
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

// The folder is unmounted through the shell; errors are hidden and the result is ignored.
UnmountOnExit::~UnmountOnExit() { RunCommand("umount " + ShellQuote(folder_) + " 2>/dev/null"); }

std::vector<uint8_t> ReadFile(const std::string& path) {
  // In one read: byte-wise iteration costs seconds per image in a debug build.
  // The name is UTF-8; a path made from it as such opens the same file on
  // Windows too, where a narrow name would be read in the ANSI code page.
  std::ifstream f(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary | std::ios::ate);
  if (!f) return {};
  const std::streamoff size = f.tellg();
  // A missing file and an empty one both give an empty vector.
  if (size <= 0) return {};
  std::vector<uint8_t> data(static_cast<size_t>(size));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(data.data()), size);
  // gcount trims the vector to what the read actually delivered.
  data.resize(static_cast<size_t>(f.gcount()));
  return data;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

std::string TestdataDir() {
  // Empty when the variable is unset; the test-data tests then skip.
  const char* v = std::getenv("BRONTALIX_TESTDATA");
  return v ? v : "";
}

std::string FixturesDir() { return BRONTALIX_FIXTURES_DIR; }

std::string Unpack(const std::string& path, const std::string& dir) {
  auto ends = [&](const std::string& suffix) {
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  // With no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is the base name.
  std::string base = path.substr(path.rfind('/') + 1);
  if (ends(".gz") || ends(".xz")) {
    // ".gz" and ".xz" both have three characters. For example, gpt.img.xz unpacks to gpt.img.
    std::string out = dir + "/" + base.substr(0, base.size() - 3);
    std::string tool = ends(".gz") ? "gzip" : "xz";
    if (RunCommand(tool + " -dc " + ShellQuote(path) + " > " + ShellQuote(out)) != 0) return {};
    return out;
  }
  if (ends(".zip")) {
    std::string listing;
    if (RunCommand("unzip -Z1 " + ShellQuote(path), &listing) != 0) return {};
    // unzip -Z1 lists one name per line, and only the first is returned. A caller needing another
    // member picks it from dir itself.
    std::string first = listing.substr(0, listing.find('\n'));
    // -o overwrites files already in dir without asking.
    if (RunCommand("unzip -o -q " + ShellQuote(path) + " -d " + ShellQuote(dir)) != 0) return {};
    return dir + "/" + first;
  }
  // Any other file is used in place, not copied.
  return path;
}

std::unique_ptr<LoopDevice> LoopDevice::Attach(const std::string& image, bool read_only, std::string* why) {
#ifdef _WIN32
  (void)image;
  (void)read_only;
  *why = "loop devices are Linux's";
  return nullptr;
#else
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
  // losetup --show prints the device name followed by a newline, which is stripped here.
  dev.erase(dev.find_last_not_of('\n') + 1);
  return std::unique_ptr<LoopDevice>(new LoopDevice(dev));
#endif
}

LoopDevice::~LoopDevice() {
  // Because of the ';', the detach runs even when the unmount fails; the unmount's error output is
  // silenced.
  RunCommand("umount " + ShellQuote(path_) + " 2>/dev/null; losetup -d " + ShellQuote(path_));
}

}  // namespace testsupport
