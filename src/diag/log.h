// The process-wide diagnostic log.
//
// Normally a 128 KiB block of named shared memory that the watchdog process
// owns and copies to a file from time to time, so the text survives a crash
// of the working process. Without it, a plain file. Logging never fails
// towards its callers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
class SharedMemory;
class NamedMutex;
class OutputFile;
}  // namespace platform

inline constexpr size_t kLogBlockSize = 0x20000;
inline constexpr const char* kLogBlockName = "QXR{6A953C86-C2A8-477e-A877-EE93FFD91009}";
inline constexpr const char* kLogMutexName = "QXR_MUTEX{8B3A567E-D9F7-4737-AF8A-785FD36EC8AB}";
inline constexpr const char* kDefaultLogName = "DefaultLog.log";
inline constexpr const char* kWatchdogLogName = "qxrlog.log";
// A log file that grows past this many bytes is moved to its name with ".1"
// added (replacing the one before), so that a log and its predecessor
// together stay near twice this size.
inline constexpr uint64_t kLogFileLimit = 4ull << 20;

enum LogKind { LOG_FILE = 0, LOG_MAPPING = 1 };

// How much a line matters. The two lowest levels are for developers: the
// narrow form sends them to the debug output, never to the log file. A
// logger keeps the lines at or above the least level it was set up with.
enum LogLevel : int {
  LOG_VERBOSE = 0,  // step by step
  LOG_DEBUG = 1,    // worth a developer's look
  LOG_INFO = 2,     // what the program did
  LOG_WARNING = 3,  // something went wrong that the program works around
  LOG_ERROR = 4,    // an operation failed
};

class ILog {
 public:
  virtual bool OpenFileW(const std::wstring& name) = 0;
  virtual bool OpenFileA(const std::string& name) = 0;
  virtual bool Write(const void* bytes, size_t length) = 0;
  virtual ~ILog() = default;
};

// A log file that runs of the program share: each run appends to what the
// runs before it wrote, several runs at once included (each Write lands
// whole at the end), and the file is moved aside when it grows past
// kLogFileLimit.
class CFileLog : public ILog {
 public:
  CFileLog();
  ~CFileLog() override;
  // Opens the file for appending, making it when missing. A relative name
  // lies in the program's data folder, never in the user's current folder.
  bool OpenFileW(const std::wstring& name) override;
  bool OpenFileA(const std::string& name) override;
  // Writes the bytes as one piece (callers hand whole lines).
  bool Write(const void* bytes, size_t length) override;
  const std::string& Path() const { return path_; }

 private:
  // Moves a file grown too large aside, or follows another run that did.
  void KeepBounded();

  std::mutex lock_;  // lines come from several threads
  std::unique_ptr<platform::OutputFile> file_;
  std::string path_;
  uint64_t sinceCheck_ = 0;  // bytes written since the size was last looked at
};

class CFMappingLog : public ILog {
 public:
  // mode 0 creates the shared block (the watchdog), mode 1 opens the existing
  // one (the working process). Creating empties the block; opening keeps
  // the text the creator has not saved yet.
  explicit CFMappingLog(int mode, const std::string& block_name = kLogBlockName,
                        const std::string& mutex_name = kLogMutexName);
  ~CFMappingLog() override;

  bool OpenFileW(const std::wstring&) override { return true; }
  bool OpenFileA(const std::string&) override { return true; }
  // Appends the bytes; a line that does not fit is dropped (false).
  bool Write(const void* bytes, size_t length) override;

  // Watchdog side: appends the block's text to the log and empties the block.
  bool SaveAsFile(ILog* file);
  // Bytes of text waiting in the block (0 without a block).
  uint32_t GetTextCount() const;
  bool HasBlock() const { return view_ != nullptr; }

 private:
  std::unique_ptr<platform::SharedMemory> mem_;
  std::unique_ptr<platform::NamedMutex> mutex_;
  uint8_t* view_ = nullptr;
  size_t size_ = 0;
  int mode_;
};

// The kind's process-wide logger (created on first use).
ILog* GetLogger(int kind);

// Chooses the process's logger once: does nothing when one is set.
void InitLog(const std::string& file_name, int min_level, int kind);
void InitLog(const std::wstring& file_name, int min_level, int kind);
// Installs a logger of the caller's (not owned), replacing the current one.
// For embedders and tests.
void SetLogger(ILog* log, int min_level);
// Forgets the current logger so that the next InitLog (or line) chooses anew.
// For tests and for an orderly shutdown.
void ResetLog();
// The logger in use, or null.
ILog* CurrentLogger();

// The first line of a run, so that the runs sharing a log file can be told
// apart: the time (UTC), the program's name and version, and its command
// line (`args`, the program first).
void LogRunStart(const std::vector<std::string>& args);

// One line, formatted printf-style, with CR LF appended. Lines longer than
// 2048 characters are cut.
void LogText(int level, const wchar_t* fmt, ...);
void LogTextV(int level, const wchar_t* fmt, va_list args);
void LogText0(const wchar_t* fmt, ...);
void LogText1(const wchar_t* fmt, ...);
void LogText2(const wchar_t* fmt, ...);
void LogText3(const wchar_t* fmt, ...);
void LogText4(const wchar_t* fmt, ...);

// Narrow form: LOG_VERBOSE and LOG_DEBUG go to the debug output (standard
// error when BRONTALIX_DEBUG is set, else nowhere), LOG_INFO to LOG_ERROR to
// the logger. The numbered forms write at the level their number names.
void LogTextA(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void LogTextAV(int level, const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
void LogTextA0(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LogTextA1(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LogTextA2(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LogTextA3(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LogTextA4(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
