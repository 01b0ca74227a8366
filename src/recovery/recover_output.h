// Where the content of a recovered file goes: a file on the destination, or
// a buffer in memory (preview and thumbnails).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_output.h"

class RecoverOutput {
 public:
  // Opening modes. 0 to 4 name a file, 5 a memory buffer.
  enum Mode : int {
    kReadExisting = 0,
    kWriteExisting = 1,
    kReadWriteExisting = 2,
    kCreateOrTruncate = 3,
    kOpenOrCreate = 4,
    kMemory = 5,
  };

  RecoverOutput() = default;
  ~RecoverOutput();
  RecoverOutput(const RecoverOutput&) = delete;
  RecoverOutput& operator=(const RecoverOutput&) = delete;

  // Opens a file in one of the modes 0 to 4; false (error in LastError) when
  // it cannot be opened. Closes whatever was open before.
  bool Open(const std::string& path, int mode);
  // Takes over a file already open for writing (a target file just
  // created), so that it is never opened a second time by its path. Closes
  // whatever was open before; false for a null handle.
  bool Adopt(std::unique_ptr<platform::FileHandle> file);
  // A zero-filled memory buffer of exactly `capacity` bytes; false when it
  // cannot be had.
  bool OpenMemory(uint64_t capacity);

  // Appends all `length` bytes or fails. A memory buffer refuses (copying
  // nothing) a write that would pass its capacity.
  bool Write(const void* data, size_t length);
  // Reads from a file: bytes read, 0 at the end, -1 on error (or in memory mode).
  int64_t Read(void* data, size_t length);
  // Back to the start of a file (not for memory buffers).
  bool Rewind();
  // Closes a file, reporting a failure the system only tells at close.
  // Memory buffers stay until taken.
  bool Close();

  bool IsOpen() const { return file_ != nullptr || memoryOpen_; }
  int LastError() const { return error_; }
  // Bytes written to the memory buffer so far.
  uint64_t GetFillCount() const { return fill_; }
  // Hands over the memory buffer (all `capacity` bytes; what was never
  // written stays zero) and forgets it.
  std::vector<uint8_t> TakeBuffer();

 private:
  std::unique_ptr<platform::FileHandle> file_;
  std::vector<uint8_t> memory_;
  bool memoryOpen_ = false;
  uint64_t fill_ = 0;
  int error_ = 0;
};
