#include "diag/log.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <mutex>

#include "common/identity.h"
#include "common/text.h"
#include "platform/shared_memory.h"
#include "platform/system.h"

namespace {

constexpr size_t kLineChars = 2048;
constexpr int kMutexWaitMs = 1000;
// How often a log file's size is looked at: after this many bytes of this
// process's own lines. Another run's rotation is followed at the same time;
// lines written in between still land in the file that was moved aside.
constexpr uint64_t kSizeCheckBytes = 64 * 1024;

std::atomic<ILog*> g_logger{nullptr};
std::atomic<int> g_minLevel{0};
std::mutex g_initLock;

// Failures inside the log have nowhere to go; they are handed here and
// discarded, so a broken log never disturbs the program.
void ReportLogFailure(const char*, int) {}

std::string ResolveLogPath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return platform::ProgramDataFile(name);
}

void WriteLine(int level, const std::string& line) {
  if (level < LOG_VERBOSE || level > LOG_ERROR) return;
  if (ILog* log = g_logger.load()) log->Write(line.data(), line.size());
}

bool Accepts(int level) {
  if (!g_logger.load()) InitLog(std::string(kDefaultLogName), LOG_VERBOSE, LOG_FILE);
  return g_logger.load() && level >= g_minLevel.load();
}

}  // namespace

// --- CFileLog ---

CFileLog::CFileLog() = default;
CFileLog::~CFileLog() = default;

bool CFileLog::OpenFileW(const std::wstring& name) { return OpenFileA(text::WideToUtf8(name)); }

bool CFileLog::OpenFileA(const std::string& name) {
  std::lock_guard<std::mutex> g(lock_);
  path_ = ResolveLogPath(name);
  file_ = platform::OutputFile::Append(path_);
  KeepBounded();
  return file_ != nullptr;
}

bool CFileLog::Write(const void* bytes, size_t length) {
  std::lock_guard<std::mutex> g(lock_);
  if (!file_) return length == 0;
  const bool ok = file_->WriteAll(bytes, length);
  sinceCheck_ += length;
  if (sinceCheck_ >= kSizeCheckBytes) KeepBounded();
  return ok;
}

void CFileLog::KeepBounded() {
  sinceCheck_ = 0;
  if (file_ && file_->MoveAsideIfLarger(path_, path_ + ".1", kLogFileLimit)) {
    // Should the name not open now, the file set aside takes the lines.
    if (auto fresh = platform::OutputFile::Append(path_)) file_ = std::move(fresh);
  }
}

// --- CFMappingLog ---

CFMappingLog::CFMappingLog(int mode, const std::string& block_name, const std::string& mutex_name)
    : mode_(mode) {
  int err = 0;
  mem_ = platform::SharedMemory::Open(block_name, kLogBlockSize, mode == 0, &err);
  if (!mem_) {
    ReportLogFailure("CFMappingLog::InitFileMapping OpenFileMapping or CreateFileMapping GetLastError %d", err);
  } else {
    view_ = static_cast<uint8_t*>(mem_->data());
    size_ = mem_->size();
  }
  mutex_ = platform::NamedMutex::Open(mutex_name, &err);
  // The creator begins with an empty block (a block left behind by an
  // earlier run may still hold text). A process that opens the block keeps
  // what is in it: the creator may have written lines it has not saved yet,
  // and emptying the block here would lose them.
  if (mode == 0 && view_ && mutex_ && mutex_->Lock(kMutexWaitMs)) {
    std::memset(view_, 0, 4);
    mutex_->Unlock();
  }
}

CFMappingLog::~CFMappingLog() = default;

uint32_t CFMappingLog::GetTextCount() const {
  if (!view_) return 0;
  uint32_t n;
  std::memcpy(&n, view_, 4);
  return n;
}

bool CFMappingLog::Write(const void* bytes, size_t length) {
  if (!view_ || !mutex_) return false;
  int err = 0;
  if (!mutex_->Lock(kMutexWaitMs, &err)) {
    ReportLogFailure("CFMappingLog::Write WaitForSingleObject GetLastError %d", err);
    return false;
  }
  uint32_t count;
  std::memcpy(&count, view_, 4);
  bool fits = count <= size_ - 4 && length <= size_ - 4 - count;
  if (fits) {
    std::memcpy(view_ + 4 + count, bytes, length);
    count += static_cast<uint32_t>(length);
    std::memcpy(view_, &count, 4);
  }
  mutex_->Unlock();
  return fits;
}

bool CFMappingLog::SaveAsFile(ILog* file) {
  if (!file || !view_ || !mutex_) return false;
  int err = 0;
  if (!mutex_->Lock(kMutexWaitMs, &err)) {
    ReportLogFailure("CFMappingLog::SaveAsFile WaitForSingleObject GetLastError %d", err);
    return false;
  }
  uint32_t count;
  std::memcpy(&count, view_, 4);
  if (count > size_ - 4) count = static_cast<uint32_t>(size_ - 4);  // a corrupt count
  bool ok = file->Write(view_ + 4, count);
  uint32_t zero = 0;
  std::memcpy(view_, &zero, 4);
  mutex_->Unlock();
  return ok;
}

// --- process-wide logger ---

ILog* GetLogger(int kind) {
  if (kind == LOG_MAPPING) {
    static CFMappingLog mapping(1);
    return &mapping;
  }
  static CFileLog file;
  return &file;
}

void InitLog(const std::string& file_name, int min_level, int kind) {
  std::lock_guard<std::mutex> g(g_initLock);
  if (g_logger.load()) return;
  ILog* log = GetLogger(kind);
  log->OpenFileA(file_name);
  g_minLevel = min_level;
  g_logger = log;
}

void InitLog(const std::wstring& file_name, int min_level, int kind) {
  std::lock_guard<std::mutex> g(g_initLock);
  if (g_logger.load()) return;
  ILog* log = GetLogger(kind);
  log->OpenFileW(file_name);
  g_minLevel = min_level;
  g_logger = log;
}

void ResetLog() {
  std::lock_guard<std::mutex> g(g_initLock);
  g_logger = nullptr;
  g_minLevel = 0;
}

void SetLogger(ILog* log, int min_level) {
  std::lock_guard<std::mutex> g(g_initLock);
  g_minLevel = min_level;
  g_logger = log;
}

ILog* CurrentLogger() { return g_logger.load(); }

void LogRunStart(const std::vector<std::string>& args) {
  std::string command;
  for (const std::string& a : args) {
    if (!command.empty()) command += ' ';
    // Quoted when it holds a space, so that the words can be told apart.
    command += a.find_first_of(" \t") == std::string::npos && !a.empty() ? a : "\"" + a + "\"";
  }
  const std::time_t now = std::time(nullptr);
  char when[32] = "?";
  if (const std::tm* utc = std::gmtime(&now)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", utc);
  LogTextA(LOG_INFO, "==== %s UTC  %s %s  %s", when, identity::kProductName, identity::kVersionText, command.c_str());
}

void LogTextV(int level, const wchar_t* fmt, va_list args) {
  if (!Accepts(level)) return;
  wchar_t buf[kLineChars];
  int n = std::vswprintf(buf, kLineChars, fmt, args);
  // glibc answers -1 when the text is longer than the buffer; keep what fits.
  buf[kLineChars - 1] = L'\0';
  (void)n;
  std::string line = text::WideToUtf8(buf);
  if (line.size() > kLineChars - 2) line.resize(kLineChars - 2);
  line += "\r\n";
  WriteLine(level, line);
}

void LogTextAV(int level, const char* fmt, va_list args) {
  if (!Accepts(level)) return;
  char buf[kLineChars];
  std::vsnprintf(buf, kLineChars - 2, fmt, args);
  std::string line(buf);
  line += "\r\n";
  if (level == LOG_VERBOSE || level == LOG_DEBUG) {
    if (!platform::GetEnv("BRONTALIX_DEBUG").empty()) std::fputs(line.c_str(), stderr);
    return;
  }
  WriteLine(level, line);
}

#define BRONTALIX_LOG_FORMS(NAME, CHAR, VFUNC) \
  void NAME(int level, const CHAR* fmt, ...) { \
    va_list ap;                                \
    va_start(ap, fmt);                         \
    VFUNC(level, fmt, ap);                     \
    va_end(ap);                                \
  }                                            \
  void NAME##0(const CHAR* fmt, ...) {         \
    va_list ap;                                \
    va_start(ap, fmt);                         \
    VFUNC(LOG_VERBOSE, fmt, ap);               \
    va_end(ap);                                \
  }                                            \
  void NAME##1(const CHAR* fmt, ...) {         \
    va_list ap;                                \
    va_start(ap, fmt);                         \
    VFUNC(LOG_DEBUG, fmt, ap);                 \
    va_end(ap);                                \
  }                                            \
  void NAME##2(const CHAR* fmt, ...) {         \
    va_list ap;                                \
    va_start(ap, fmt);                         \
    VFUNC(LOG_INFO, fmt, ap);                  \
    va_end(ap);                                \
  }                                            \
  void NAME##3(const CHAR* fmt, ...) {         \
    va_list ap;                                \
    va_start(ap, fmt);                         \
    VFUNC(LOG_WARNING, fmt, ap);               \
    va_end(ap);                                \
  }                                            \
  void NAME##4(const CHAR* fmt, ...) {         \
    va_list ap;                                \
    va_start(ap, fmt);                         \
    VFUNC(LOG_ERROR, fmt, ap);                 \
    va_end(ap);                                \
  }

BRONTALIX_LOG_FORMS(LogText, wchar_t, LogTextV)
BRONTALIX_LOG_FORMS(LogTextA, char, LogTextAV)
