// Windows binding of the file output used by the saving code.
// wide.h first: it takes back a Windows macro named like a call declared here.
#include "platform/windows/wide.h"

#include <cerrno>

#include "platform/file_output.h"

namespace platform {
namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochAsFiletime = 116444736000000000LL;

HANDLE HandleOf(int fd) { return LongToHandle(fd); }

FILETIME ToFiletime(const UnixTime& t) {
  const int64_t ticks = kUnixEpochAsFiletime + t.seconds * 10000000LL + (t.nanoseconds % 1000000000u) / 100;
  const auto u = static_cast<uint64_t>(ticks < 0 ? 0 : ticks);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(u & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(u >> 32);
  return ft;
}

}  // namespace

FileErrorKind ClassifyFileError(int error) {
  switch (error) {
    case 0:
      return FileErrorKind::kNone;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    // The saving code starts its retries from the C library's EEXIST.
    case EEXIST:
      return FileErrorKind::kExists;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return FileErrorKind::kPathNotFound;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return FileErrorKind::kNameTooLong;
    default:
      return FileErrorKind::kOther;
  }
}

// The handle travels in the int the interface keeps: kernel handles have 32
// significant bits on 64-bit Windows, which is what HandleToLong relies on.
std::unique_ptr<FileHandle> FileHandle::Open(const std::string& path, FileOpenMode mode, int* error) {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case FileOpenMode::kReadExisting:
      access = GENERIC_READ;
      break;
    case FileOpenMode::kWriteExisting:
      access = GENERIC_WRITE;
      break;
    case FileOpenMode::kReadWriteExisting:
      break;
    case FileOpenMode::kCreateOrTruncate:
      disposition = CREATE_ALWAYS;
      break;
    case FileOpenMode::kOpenOrCreate:
      disposition = OPEN_ALWAYS;
      break;
  }
  HANDLE h = ::CreateFileW(SystemPathOf(path).c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = LastError();
    return nullptr;
  }
  return std::unique_ptr<FileHandle>(new FileHandle(static_cast<int>(HandleToLong(h))));
}

std::unique_ptr<FileHandle> FileHandle::CreateNew(const std::string& path, int* error) {
  // CREATE_NEW fails on anything at the path, a symbolic link or junction
  // included (dangling or not), so nothing is written over and no reparse
  // point leads the file out of the destination.
  HANDLE h = ::CreateFileW(SystemPathOf(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = LastError();
    return nullptr;
  }
  return std::unique_ptr<FileHandle>(new FileHandle(static_cast<int>(HandleToLong(h))));
}

FileHandle::~FileHandle() {
  if (fd_ != -1) ::CloseHandle(HandleOf(fd_));
}

bool FileHandle::Write(const void* data, size_t length, int* error) {
  if (fd_ == -1) {
    if (error) *error = ERROR_INVALID_HANDLE;
    return false;
  }
  const auto* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(HandleOf(fd_), p, chunk, &written, nullptr)) {
      if (error) *error = LastError();
      return false;
    }
    if (written == 0) {
      if (error) *error = ERROR_DISK_FULL;
      return false;
    }
    p += written;
    length -= written;
  }
  return true;
}

int64_t FileHandle::Read(void* data, size_t length, int* error) {
  if (fd_ == -1) {
    if (error) *error = ERROR_INVALID_HANDLE;
    return -1;
  }
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(data);
  while (done < length) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(HandleOf(fd_), p + done, chunk, &got, nullptr)) {
      if (error) *error = LastError();
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

bool FileHandle::Rewind(int* error) {
  LARGE_INTEGER zero{};
  if (fd_ == -1 || !::SetFilePointerEx(HandleOf(fd_), zero, nullptr, FILE_BEGIN)) {
    if (error) *error = fd_ == -1 ? static_cast<int>(ERROR_INVALID_HANDLE) : LastError();
    return false;
  }
  return true;
}

bool FileHandle::Close(int* error) {
  if (fd_ == -1) return true;
  HANDLE h = HandleOf(fd_);
  fd_ = -1;
  if (!::CloseHandle(h)) {
    if (error) *error = LastError();
    return false;
  }
  return true;
}

bool HostHasWindowsNames() { return true; }

bool CreateFolder(const std::string& path, int* error) {
  // Fails with ERROR_ALREADY_EXISTS on anything of that name, a junction
  // planted there included: an existing folder is never merged into.
  if (!::CreateDirectoryW(SystemPathOf(path).c_str(), nullptr)) {
    if (error) *error = LastError();
    return false;
  }
  return true;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPathOf(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CanCreateIn(const std::string& folder, int* error) {
  // Access lists decide on Windows, and no cheap question answers for them
  // without making a file; the save logs per file what the system refused.
  (void)folder;
  if (error) *error = 0;
  return true;
}

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPathOf(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool RemoveFile(const std::string& path, int* error) {
  if (!::DeleteFileW(SystemPathOf(path).c_str())) {
    if (error) *error = LastError();
    return false;
  }
  return true;
}

bool SetFileTimes(const std::string& path, const UnixTime* access, const UnixTime* modification, int* error) {
  // The file itself, never what a reparse point at the path leads to.
  HANDLE h = ::CreateFileW(SystemPathOf(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = LastError();
    return false;
  }
  FILETIME a{}, m{};
  if (access) a = ToFiletime(*access);
  if (modification) m = ToFiletime(*modification);
  const BOOL ok = ::SetFileTime(h, nullptr, access ? &a : nullptr, modification ? &m : nullptr);
  const int err = LastError();
  ::CloseHandle(h);
  if (!ok) {
    if (error) *error = err;
    return false;
  }
  return true;
}

bool SetReadOnly(const std::string& path, bool read_only, int* error) {
  const std::wstring wide = SystemPathOf(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (error) *error = attributes == INVALID_FILE_ATTRIBUTES ? LastError() : ERROR_INVALID_PARAMETER;
    return false;
  }
  DWORD wanted = read_only ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (wanted == attributes) return true;
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileAttributesW(wide.c_str(), wanted)) {
    if (error) *error = LastError();
    return false;
  }
  return true;
}

namespace {

// The root of the volume holding `path` ("C:\", a mount folder, a share).
bool VolumeRootOf(const std::string& path, std::wstring* root, int* error) {
  wchar_t buffer[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(SystemPathOf(path).c_str(), buffer, MAX_PATH)) {
    if (error) *error = LastError();
    return false;
  }
  *root = buffer;
  return true;
}

}  // namespace

bool GetMaxNameBytes(const std::string& folder, size_t* bytes, int* error) {
  std::wstring root;
  if (!VolumeRootOf(folder, &root, error)) return false;
  DWORD max_component = 0;
  if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &max_component, nullptr, nullptr, 0) ||
      max_component == 0) {
    if (error) *error = LastError();
    return false;
  }
  // The system counts UTF-16 units; a name of that many UTF-8 bytes never
  // has more units than bytes, so the byte count is a safe bound.
  *bytes = max_component;
  return true;
}

bool GetFreeSpace(const std::string& path, uint64_t* free_bytes, int* error) {
  VolumeSpace space;
  if (!GetVolumeSpace(path, &space, error)) return false;
  *free_bytes = space.free_for_caller;
  return true;
}

bool GetVolumeSpace(const std::string& path, VolumeSpace* out, int* error) {
  // The call wants a folder; the volume's root answers for any path on it.
  std::wstring root;
  if (!VolumeRootOf(path, &root, error)) return false;
  ULARGE_INTEGER caller{}, total{}, total_free{};
  if (!::GetDiskFreeSpaceExW(root.c_str(), &caller, &total, &total_free)) {
    if (error) *error = LastError();
    return false;
  }
  out->free_for_caller = caller.QuadPart;
  out->total = total.QuadPart;
  out->total_free = total_free.QuadPart;
  return true;
}

namespace {

DWORD WINAPI ReadRawChunk(PBYTE data, PVOID context, PULONG length) {
  // Asked for up to *length bytes; 0 bytes tells the import the end.
  DWORD got = 0;
  if (!::ReadFile(static_cast<HANDLE>(context), data, *length, &got, nullptr)) return ::GetLastError();
  *length = got;
  return ERROR_SUCCESS;
}

}  // namespace

bool ImportEncryptedRaw(const std::string& raw_path, const std::string& path, int* error) {
  ScopedHandle raw(::CreateFileW(SystemPathOf(raw_path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!raw.valid()) {
    if (error) *error = LastError();
    return false;
  }
  PVOID context = nullptr;
  DWORD rc = ::OpenEncryptedFileRawW(SystemPathOf(path).c_str(), CREATE_FOR_IMPORT, &context);
  if (rc == ERROR_SUCCESS) {
    rc = ::WriteEncryptedFileRaw(ReadRawChunk, raw.get(), context);
    ::CloseEncryptedFileRaw(context);
  }
  if (rc != ERROR_SUCCESS) {
    if (error) *error = static_cast<int>(rc);
    return false;
  }
  return true;
}

}  // namespace platform
