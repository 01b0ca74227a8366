// Named shared memory and a named mutex shared between processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class SharedMemory {
 public:
  // Creates (create = true, replacing nothing that exists: an existing block
  // of that name is reused) or opens an existing named block of `size` bytes
  // and maps it read-write. Null on failure; `error` gets the error number.
  static std::unique_ptr<SharedMemory> Open(const std::string& name, size_t size, bool create,
                                            int* error = nullptr);
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  void* data() const { return data_; }
  size_t size() const { return size_; }
  // Removes the name (the mapping stays valid until destruction).
  static void Unlink(const std::string& name);

 private:
  SharedMemory(void* data, size_t size, void* system_handle = nullptr)
      : data_(data), size_(size), system_handle_(system_handle) {}
  void* data_;
  size_t size_;
  // Where a name lives only while a handle to it is open (Windows), the
  // mapping's handle, kept for the block's life.
  [[maybe_unused]] void* system_handle_;
};

// A mutex that several processes open by name. It survives the death of a
// holder: the next locker takes it over.
class NamedMutex {
 public:
  static std::unique_ptr<NamedMutex> Open(const std::string& name, int* error = nullptr);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Waits up to timeout_ms; false on time-out or error (error number in *error).
  bool Lock(int timeout_ms, int* error = nullptr);
  void Unlock();
  // The destructor lets go of a lock this object still holds: once the block
  // is unmapped, no one could unlock it, and its death could not be seen.
  static void Unlink(const std::string& name);

 private:
  explicit NamedMutex(std::unique_ptr<SharedMemory> mem) : mem_(std::move(mem)) {}
  std::unique_ptr<SharedMemory> mem_;
  // Where the system has named mutexes of its own (Windows), their handle
  // instead of a block.
  void* system_mutex_ = nullptr;
  bool held_ = false;
};

// Writes all bytes to an open file descriptor-like handle (the log's file).
class OutputFile {
 public:
  // Creates or truncates a file for writing (never a device being scanned).
  static std::unique_ptr<OutputFile> Create(const std::string& path, int* error = nullptr);
  // Opens a file for appending, making it when it is missing. Every write
  // lands at the end as one piece, whatever other processes append to the
  // same file at the same time.
  static std::unique_ptr<OutputFile> Append(const std::string& path, int* error = nullptr);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  bool WriteAll(const void* data, size_t length);

  // Keeps an appended file bounded. While `path` still names this file and
  // it holds more than `limit` bytes, it is renamed to `older` (replacing
  // what was there). The step holds a lock on the file, so of several
  // processes appending to it one renames it and the others, waiting, find
  // `path` no longer names their file: none moves a new file over the one
  // just set aside. True when `path` does not name this file any more (this
  // call or another process moved it): the caller opens `path` anew.
  bool MoveAsideIfLarger(const std::string& path, const std::string& older, uint64_t limit);

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform
