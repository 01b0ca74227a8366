// Linux binding of named shared memory and the named, robust mutex.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/shared_memory.h"

namespace platform {
namespace {

// Prefixes a slash when the name lacks one, so "log" and "/log" open the same object; an empty
// name becomes "/".
std::string ShmName(const std::string& name) { return name.empty() || name[0] != '/' ? "/" + name : name; }

// Sits at the start of the shared region that every process maps, so the state flag decides which
// opener initialises the mutex.
struct MutexBlock {
  std::atomic<int> state;  // 0 fresh, 1 being initialised, 2 ready
  pthread_mutex_t mutex;
};

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, size_t size, bool create,
                                                 int* error) {
  int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
  int fd = ::shm_open(ShmName(name).c_str(), flags, 0600);
  if (fd < 0) {
    if (error) *error = errno;
    return nullptr;
  }
  struct stat st{};
  // Grows the object only when it is smaller than asked; a larger existing object keeps its size,
  // and only the first `size` bytes are mapped.
  if (::fstat(fd, &st) != 0 || (static_cast<size_t>(st.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0)) {
    if (error) *error = errno;
    ::close(fd);
    return nullptr;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // errno is saved before close, which may overwrite it.
  int e = errno;
  ::close(fd);
  if (p == MAP_FAILED) {
    if (error) *error = e;
    return nullptr;
  }
  // The descriptor is already closed; the mapping stays valid until munmap in the destructor.
  return std::unique_ptr<SharedMemory>(new SharedMemory(p, size));
}

SharedMemory::~SharedMemory() { ::munmap(data_, size_); }

void SharedMemory::Unlink(const std::string& name) { ::shm_unlink(ShmName(name).c_str()); }

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name, int* error) {
  // A newly created object is zero-filled by ftruncate, so state starts at 0 and only one opener
  // can win the exchange below.
  auto mem = SharedMemory::Open(name, sizeof(MutexBlock), true, error);
  if (!mem) return nullptr;
  auto* block = static_cast<MutexBlock*>(mem->data());
  int expected = 0;
  // The winner moves state from 0 to 1, builds the mutex, then stores 2; every other opener sees 1
  // or 2 and waits for 2.
  if (block->state.compare_exchange_strong(expected, 1)) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    // A process that dies holding the lock must not block the other forever.
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&block->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    block->state.store(2);
  } else {
    // Another process is initialising it; that takes microseconds.
    for (int i = 0; i < 1000 && block->state.load() != 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The wait is bounded to 1000 sleeps of 1 ms, about a second, before giving up with ETIMEDOUT.
    if (block->state.load() != 2) {
      if (error) *error = ETIMEDOUT;
      return nullptr;
    }
  }
  return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(mem)));
}

// held_ lets destruction release a lock this object still holds.
NamedMutex::~NamedMutex() {
  if (held_) Unlock();
}

bool NamedMutex::Lock(int timeout_ms, int* error) {
  auto* block = static_cast<MutexBlock*>(mem_->data());
  // pthread_mutex_timedlock takes an absolute CLOCK_REALTIME deadline, built as now plus the
  // timeout. Example: 2500 ms adds 2 s and 500000000 ns; if tv_nsec was 700000000 it becomes
  // 1200000000, carried to one more second and 200000000 ns.
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += timeout_ms / 1000;
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int rc = pthread_mutex_timedlock(&block->mutex, &deadline);
  // A robust mutex is granted with EOWNERDEAD; marking it consistent keeps it usable after this
  // holder unlocks.
  if (rc == EOWNERDEAD) {
    // The previous holder died; the block it guarded is still consistent
    // enough for appending log text.
    pthread_mutex_consistent(&block->mutex);
    rc = 0;
  }
  // error gets the pthread return code, such as ETIMEDOUT when the deadline passes.
  if (rc != 0 && error) *error = rc;
  if (rc == 0) held_ = true;
  return rc == 0;
}

void NamedMutex::Unlock() {
  auto* block = static_cast<MutexBlock*>(mem_->data());
  pthread_mutex_unlock(&block->mutex);
  held_ = false;
}

void NamedMutex::Unlink(const std::string& name) { SharedMemory::Unlink(name); }

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, int* error) {
  // Create empties an existing file; Append below keeps its contents and writes at the end.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = errno;
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(fd));
}

std::unique_ptr<OutputFile> OutputFile::Append(const std::string& path, int* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = errno;
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(fd));
}

bool OutputFile::MoveAsideIfLarger(const std::string& path, const std::string& older, uint64_t limit) {
  // flock locks the file (the inode), not the name: every process that has
  // it open waits on the same lock, and one that gets it after the rename
  // sees that the name leads elsewhere.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  bool moved = false;
  struct stat mine {}, named {};
  if (::fstat(fd_, &mine) == 0) {
    // A missing name, or one whose device and inode differ from this descriptor's, means the file
    // was already renamed by another holder, which counts as moved.
    if (::stat(path.c_str(), &named) != 0 || named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) {
      moved = true;
    } else if (static_cast<uint64_t>(mine.st_size) > limit) {
      moved = ::rename(path.c_str(), older.c_str()) == 0;
    }
  }
  ::flock(fd_, LOCK_UN);
  return moved;
}

OutputFile::~OutputFile() { ::close(fd_); }

bool OutputFile::WriteAll(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    // write may take fewer bytes than asked; the loop steps past each partial write and retries on
    // EINTR.
    ssize_t n = ::write(fd_, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace platform
