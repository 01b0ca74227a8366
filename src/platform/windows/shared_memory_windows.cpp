// Windows binding of the named shared memory, the named mutex and the log's
// output file: file mappings backed by the paging file, a kernel mutex
// (whose death of a holder the system reports as "abandoned"), CreateFileW.
#include <windows.h>

#include "platform/shared_memory.h"
#include "platform/windows/wide.h"

namespace platform {

// Kernel object names of this session, one namespace for each kind of
// object: the system keeps mappings, mutexes and events in one list of
// names, where the same name for two kinds would fail.
std::wstring KernelObjectName(const std::string& name, const char* kind) {
  std::string bare = !name.empty() && name[0] == '/' ? name.substr(1) : name;
  // A backslash would name a namespace of its own.
  for (char& c : bare)
    if (c == '\\') c = '_';
  return Widen(std::string("Local\\") + bare + "." + kind);
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, size_t size, bool create, int* error) {
  if (size == 0) {
    if (error) *error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  const std::wstring object = KernelObjectName(name, "shm");
  HANDLE mapping = nullptr;
  if (create) {
    const auto bytes = static_cast<uint64_t>(size);
    // Fresh pages of a mapping are zero, as a new POSIX block is; an
    // existing block of that name is opened as it is.
    mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(bytes >> 32),
                                   static_cast<DWORD>(bytes & 0xFFFFFFFFu), object.c_str());
  } else {
    mapping = ::OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, object.c_str());
  }
  if (mapping == nullptr) {
    if (error) *error = LastError();
    return nullptr;
  }
  void* view = ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (view == nullptr) {
    if (error) *error = LastError();
    ::CloseHandle(mapping);
    return nullptr;
  }
  // A view would keep the memory, but not its name: the system forgets a
  // name with the last open handle, and another process could no longer
  // open the block. So the handle stays open with the view.
  return std::unique_ptr<SharedMemory>(new SharedMemory(view, size, mapping));
}

SharedMemory::~SharedMemory() {
  ::UnmapViewOfFile(data_);
  ::CloseHandle(static_cast<HANDLE>(system_handle_));
}

// A mapping's name goes with its last handle; there is nothing to remove.
void SharedMemory::Unlink(const std::string&) {}

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name, int* error) {
  HANDLE h = ::CreateMutexW(nullptr, FALSE, KernelObjectName(name, "mutex").c_str());
  if (h == nullptr) {
    if (error) *error = LastError();
    return nullptr;
  }
  auto mutex = std::unique_ptr<NamedMutex>(new NamedMutex(nullptr));
  mutex->system_mutex_ = h;
  return mutex;
}

NamedMutex::~NamedMutex() {
  if (held_) Unlock();
  ::CloseHandle(static_cast<HANDLE>(system_mutex_));
}

bool NamedMutex::Lock(int timeout_ms, int* error) {
  const DWORD rc = ::WaitForSingleObject(static_cast<HANDLE>(system_mutex_),
                                         timeout_ms < 0 ? 0 : static_cast<DWORD>(timeout_ms));
  // WAIT_ABANDONED: the previous holder died holding it; the block it
  // guarded is still consistent enough for appending log text.
  if (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) {
    held_ = true;
    return true;
  }
  if (error) *error = rc == WAIT_TIMEOUT ? static_cast<int>(WAIT_TIMEOUT) : LastError();
  return false;
}

void NamedMutex::Unlock() {
  ::ReleaseMutex(static_cast<HANDLE>(system_mutex_));
  held_ = false;
}

// A mutex's name goes with its last handle.
void NamedMutex::Unlink(const std::string&) {}

// The handle travels in the int the interface keeps: kernel handles have 32
// significant bits on 64-bit Windows, which is what HandleToLong relies on.
std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, int* error) {
  HANDLE h = ::CreateFileW(SystemPathOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = LastError();
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(static_cast<int>(HandleToLong(h))));
}

std::unique_ptr<OutputFile> OutputFile::Append(const std::string& path, int* error) {
  // Appending access without writing access makes every write go to the
  // end; reading access is what a lock asks for. Other processes
  // may read, append and rename the file while it is open.
  HANDLE h = ::CreateFileW(SystemPathOf(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = LastError();
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(static_cast<int>(HandleToLong(h))));
}

namespace {

// The file the name leads to now, told apart by volume and file index.
bool SameFile(HANDLE mine, const std::string& path) {
  HANDLE named = ::CreateFileW(SystemPathOf(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  const bool same = ::GetFileInformationByHandle(mine, &a) && ::GetFileInformationByHandle(named, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                    a.nFileIndexLow == b.nFileIndexLow;
  ::CloseHandle(named);
  return same;
}

}  // namespace

bool OutputFile::MoveAsideIfLarger(const std::string& path, const std::string& older, uint64_t limit) {
  // A lock on one byte far past any end stands for the whole file; it does
  // not stop appending, only a second rotation.
  HANDLE h = LongToHandle(fd_);
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFFu;
  at.OffsetHigh = 0x7FFFFFFFu;
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) return false;
  bool moved = false;
  LARGE_INTEGER size{};
  if (!SameFile(h, path)) {
    moved = true;
  } else if (::GetFileSizeEx(h, &size) && static_cast<uint64_t>(size.QuadPart) > limit) {
    moved = ::MoveFileExW(SystemPathOf(path).c_str(), SystemPathOf(older).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  }
  ::UnlockFileEx(h, 0, 1, 0, &at);
  return moved;
}

OutputFile::~OutputFile() { ::CloseHandle(LongToHandle(fd_)); }

bool OutputFile::WriteAll(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(LongToHandle(fd_), p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    length -= written;
  }
  return true;
}

}  // namespace platform
