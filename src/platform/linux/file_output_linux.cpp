// Linux binding of the file output used by the saving code.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_output.h"

namespace platform {

// Sorts errno values into the kinds the saving code acts on. ENOTDIR counts as a missing folder:
// for "a/b/c" where "a/b" is a plain file, the open fails with ENOTDIR and gets kPathNotFound. Any
// other value, EACCES for one, becomes kOther.
FileErrorKind ClassifyFileError(int error) {
  switch (error) {
    case 0:
      return FileErrorKind::kNone;
    case EEXIST:
      return FileErrorKind::kExists;
    case ENOENT:
    case ENOTDIR:
      return FileErrorKind::kPathNotFound;
    case ENAMETOOLONG:
      return FileErrorKind::kNameTooLong;
    default:
      return FileErrorKind::kOther;
  }
}

// Modes 0 to 2 leave out O_CREAT, so a missing file fails with ENOENT. O_CLOEXEC keeps the
// descriptor out of child processes.
std::unique_ptr<FileHandle> FileHandle::Open(const std::string& path, FileOpenMode mode, int* error) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileOpenMode::kReadExisting:
      flags |= O_RDONLY;
      break;
    case FileOpenMode::kWriteExisting:
      flags |= O_WRONLY;
      break;
    case FileOpenMode::kReadWriteExisting:
      flags |= O_RDWR;
      break;
    case FileOpenMode::kCreateOrTruncate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case FileOpenMode::kOpenOrCreate:
      flags |= O_RDWR | O_CREAT;
      break;
  }
  int fd;
  do {
    // Permission 0666 is reduced by the process umask, so 022 gives 0644.
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (error) *error = errno;
    return nullptr;
  }
  return std::unique_ptr<FileHandle>(new FileHandle(fd));
}

std::unique_ptr<FileHandle> FileHandle::CreateNew(const std::string& path, int* error) {
  int fd;
  do {
    // O_EXCL with O_CREAT also refuses a symbolic link at the path.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Something already at the path gives EEXIST, which ClassifyFileError turns into kExists.
    if (error) *error = errno;
    return nullptr;
  }
  return std::unique_ptr<FileHandle>(new FileHandle(fd));
}

FileHandle::~FileHandle() {
  // Close sets fd_ to -1, so a handle closed by hand is not closed twice.
  if (fd_ >= 0) ::close(fd_);
}

bool FileHandle::Write(const void* data, size_t length, int* error) {
  if (fd_ < 0) {
    if (error) *error = EBADF;
    return false;
  }
  const auto* p = static_cast<const uint8_t*>(data);
  // A short write goes on from where it stopped until every byte is taken.
  while (length > 0) {
    ssize_t n = ::write(fd_, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      return false;
    }
    // A write that takes nothing for a nonzero length is reported as ENOSPC.
    if (n == 0) {
      if (error) *error = ENOSPC;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

int64_t FileHandle::Read(void* data, size_t length, int* error) {
  if (fd_ < 0) {
    if (error) *error = EBADF;
    return -1;
  }
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(data);
  // The loop fills `length` unless the end comes first, so a smaller count always means the end
  // was reached. With 4096 asked and 1000 left, the first read gives 1000, the second 0, and 1000
  // is returned.
  while (done < length) {
    ssize_t n = ::read(fd_, p + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool FileHandle::Rewind(int* error) {
  // lseek returns the new offset, so only 0 means success here.
  if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
    if (error) *error = fd_ < 0 ? EBADF : errno;
    return false;
  }
  return true;
}

bool FileHandle::Close(int* error) {
  if (fd_ < 0) return true;
  int fd = fd_;
  // The descriptor is dropped before closing, so a second Close returns true at once.
  fd_ = -1;
  // The descriptor is gone after close even when it reports EINTR; do not retry.
  if (::close(fd) != 0 && errno != EINTR) {
    if (error) *error = errno;
    return false;
  }
  return true;
}

// Linux file names follow none of Windows' rules.
bool HostHasWindowsNames() { return false; }

bool CreateFolder(const std::string& path, int* error) {
  // mkdir fails with EEXIST for anything at the path, a dangling link included, so no folder is
  // reused.
  if (::mkdir(path.c_str(), 0777) != 0) {
    if (error) *error = errno;
    return false;
  }
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a folder counts as a folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CanCreateIn(const std::string& folder, int* error) {
  // Write and search permission is what making a file needs; access() also
  // answers EROFS for a read-only mount, even to root.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    if (error) *error = errno;
    return false;
  }
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link to a plain file gives false.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RemoveFile(const std::string& path, int* error) {
  // unlink refuses folders, so only files and links are removed.
  if (::unlink(path.c_str()) != 0) {
    if (error) *error = errno;
    return false;
  }
  return true;
}

bool SetFileTimes(const std::string& path, const UnixTime* access, const UnixTime* modification, int* error) {
  timespec times[2];
  auto fill = [](timespec* t, const UnixTime* v) {
    if (v) {
      t->tv_sec = static_cast<time_t>(v->seconds);
      // The remainder keeps tv_nsec in range: 1,500,000,000 becomes 500,000,000, and no second is
      // carried.
      t->tv_nsec = static_cast<long>(v->nanoseconds % 1000000000u);
    } else {
      t->tv_sec = 0;
      // UTIME_OMIT leaves that time as it is, which is how a null pointer is honoured.
      t->tv_nsec = UTIME_OMIT;
    }
  };
  fill(&times[0], access);
  fill(&times[1], modification);
  // AT_SYMLINK_NOFOLLOW changes a link itself, never the file it points to.
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    if (error) *error = errno;
    return false;
  }
  return true;
}

bool SetReadOnly(const std::string& path, bool read_only, int* error) {
  struct stat st {};
  // Only a plain file itself is changed; a link or a folder is refused.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = S_ISREG(st.st_mode) ? errno : EINVAL;
    return false;
  }
  mode_t mode = st.st_mode & 07777;
  // Read-only clears the write bits of owner, group and others; clearing gives the owner write
  // only. So 0664 becomes 0444, and then 0644.
  mode = read_only ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  // chmod is skipped when the bits would not change.
  if (mode == (st.st_mode & 07777)) return true;
  if (::chmod(path.c_str(), mode) != 0) {
    if (error) *error = errno;
    return false;
  }
  return true;
}

bool GetMaxNameBytes(const std::string& folder, size_t* bytes, int* error) {
  // errno is cleared so that "no limit" can be told from a real failure.
  errno = 0;
  const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (max <= 0) {
    // -1 with errno untouched: the system sets no limit it can name.
    if (error) *error = errno != 0 ? errno : EINVAL;
    return false;
  }
  *bytes = static_cast<size_t>(max);
  return true;
}

bool GetFreeSpace(const std::string& path, uint64_t* free_bytes, int* error) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) {
    if (error) *error = errno;
    return false;
  }
  *free_bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  return true;
}

bool GetVolumeSpace(const std::string& path, VolumeSpace* out, int* error) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) {
    if (error) *error = errno;
    return false;
  }
  const auto unit = static_cast<uint64_t>(vfs.f_frsize);
  out->free_for_caller = static_cast<uint64_t>(vfs.f_bavail) * unit;
  out->total = static_cast<uint64_t>(vfs.f_blocks) * unit;
  // f_bfree includes the reserve, so it is never below free_for_caller.
  out->total_free = static_cast<uint64_t>(vfs.f_bfree) * unit;
  return true;
}

// No raw import of encrypted files exists here.
bool ImportEncryptedRaw(const std::string&, const std::string&, int* error) {
  // An error of 0 means the import does not exist here, not that it failed, so the raw file stays
  // as the result.
  if (error) *error = 0;
  return false;
}

}  // namespace platform
