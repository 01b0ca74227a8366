// Text and path helpers shared by the Windows platform files.
#pragma once

#include <windows.h>
// A 16-bit Windows leftover of the same name as the platform call.
#undef GetFreeSpace

#include <string>

namespace platform {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);
std::string Narrow(const wchar_t* text, size_t length);

// A path of the core (UTF-8, "/" or "\" between names) as the system takes
// it: UTF-16 with backslashes. Device paths ("\\.\PhysicalDrive0",
// "\\?\Volume{...}") pass through unchanged.
std::wstring SystemPathOf(const std::string& path);

// True when the path names a file (an image), not a disk or volume device:
// files have attributes, devices have none, and a volume that answers for
// its root folder says "folder". Long-form file paths ("\\?\C:\disk.img")
// look like device paths but are files.
bool IsPlainFile(const std::wstring& system_path);

// The name of a kernel object (mapping, mutex, event) of this session for
// a name of the platform interface; `kind` keeps kinds apart.
std::wstring KernelObjectName(const std::string& name, const char* kind);

// GetLastError() as the int the platform interface passes around.
inline int LastError() { return static_cast<int>(::GetLastError()); }

// A kernel object handle closed on destruction.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~ScopedHandle() {
    if (valid()) ::CloseHandle(h_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace platform
