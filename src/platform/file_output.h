// Files and folders that the saving code writes: recovered files under a
// destination folder the user chose. Never used on a device being scanned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The failures the saving code tells apart when it picks a fallback name.
enum class FileErrorKind {
  kNone,
  kExists,        // something already has that name
  kPathNotFound,  // a folder on the way is missing (or is not a folder)
  kNameTooLong,   // a name or the whole path is longer than the system takes
  kOther,
};
FileErrorKind ClassifyFileError(int error);

// How an existing or new file is opened.
enum class FileOpenMode : int {
  kReadExisting = 0,
  kWriteExisting = 1,
  kReadWriteExisting = 2,
  kCreateOrTruncate = 3,  // read and write
  kOpenOrCreate = 4,      // read and write
};

class FileHandle {
 public:
  // Null on failure, with the platform's error number in `error`.
  static std::unique_ptr<FileHandle> Open(const std::string& path, FileOpenMode mode, int* error = nullptr);
  // Creates a new, empty file for reading and writing. Fails (kExists) when
  // anything is at the path already, a dangling symbolic link included, so
  // an existing file is never written over and no link is followed.
  static std::unique_ptr<FileHandle> CreateNew(const std::string& path, int* error = nullptr);
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Writes every byte; false when the system took fewer (a full disk).
  bool Write(const void* data, size_t length, int* error = nullptr);
  // Reads up to `length` bytes: the count read (0 at the end), -1 on error.
  int64_t Read(void* data, size_t length, int* error = nullptr);
  bool Rewind(int* error = nullptr);
  // Closes now. Some failures (quota, network file systems) only show here.
  // Idempotent; the destructor closes silently when this was not called.
  bool Close(int* error = nullptr);

 private:
  explicit FileHandle(int fd) : fd_(fd) {}
  int fd_;
};

// True where file names follow Windows' rules: device names such as "CON"
// or "aux.txt", no trailing dot or space, more characters refused.
bool HostHasWindowsNames();

// Makes one folder (the parent must exist). Fails with kExists when
// anything has that name, so an existing folder is never merged into.
bool CreateFolder(const std::string& path, int* error = nullptr);
// True when the path names a folder (links followed).
bool IsFolder(const std::string& path);
// False when the system would refuse to make files in the folder (no write
// permission, a read-only file system), with its error number in `error`,
// for a message that says why before anything is tried. True where the
// system cannot tell beforehand; the save then fails file by file.
bool CanCreateIn(const std::string& folder, int* error = nullptr);

// True when the path names a plain file itself (not a folder, a device or a
// symbolic link).
bool IsRegularFile(const std::string& path);
// Removes a file (never a folder).
bool RemoveFile(const std::string& path, int* error = nullptr);

// A moment as seconds and nanoseconds since 1970-01-01 UTC.
struct UnixTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};
// Sets the last-access and last-write times of a file; a null pointer leaves
// that time as it is. There is no portable way to set a creation time here,
// so recovered files keep the one the system gave them.
bool SetFileTimes(const std::string& path, const UnixTime* access, const UnixTime* modification, int* error = nullptr);
// The read-only attribute as permission bits: set clears every write bit,
// clear gives the owner write permission back.
bool SetReadOnly(const std::string& path, bool read_only, int* error = nullptr);
// The longest name, in bytes, that the file system holding the folder
// `folder` takes for one of its entries. False when the system cannot tell.
bool GetMaxNameBytes(const std::string& folder, size_t* bytes, int* error = nullptr);
// Bytes an unprivileged user may still write on the volume holding `path`.
bool GetFreeSpace(const std::string& path, uint64_t* free_bytes, int* error = nullptr);
// The size figures of the volume holding `path`: what an unprivileged user
// may still write, its whole size, and what is free in all (some file
// systems keep a reserve for the superuser). False when the path cannot be
// examined (it does not exist, for one).
struct VolumeSpace {
  uint64_t free_for_caller = 0;
  uint64_t total = 0;
  uint64_t total_free = 0;
};
bool GetVolumeSpace(const std::string& path, VolumeSpace* out, int* error = nullptr);

// Makes the encrypted file `path` from a file in the raw encrypted-file
// format (the form a backup of an encrypted file takes) at `raw_path`, with
// the system's raw import, so the owner's key opens it again. False with
// `error` 0 where the system has no such import (Linux: the raw file is then
// the result), false with the system's error when the import fails.
bool ImportEncryptedRaw(const std::string& raw_path, const std::string& path, int* error = nullptr);

}  // namespace platform
