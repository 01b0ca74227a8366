// How analysers read a file they have found: by byte offset from its start
// sector, a window of 512 KiB at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class IStorageDev;

namespace signature {

struct CRawFileInfo;

// The largest window: 512 KiB, read with one sector more so that a
// structure of up to 512 bytes near its end is read whole. A reader's first
// window is kFirstWindowSectors long; each further one twice the last.
inline constexpr uint64_t kWindowSectors = 1024;
inline constexpr uint64_t kWindowBytes = kWindowSectors * 512;
inline constexpr uint64_t kWindowReadSectors = kWindowSectors + 1;
inline constexpr uint64_t kFirstWindowSectors = 64;

// Forgets the window the calling thread holds, so that the next read goes to
// the device again (a new pass, or a device that may have changed).
void ForgetRawWindow();

// Reads a file's bytes by offset from its start sector. All readers of one
// thread share one window buffer: a pointer handed out stays valid until the
// next Get or View on any reader of that thread. The reader also carries the
// pass's largest file size, so that every walk over a hit stops at the same
// place (the reader itself does not stop there).
class RawBlockReader {
 public:
  RawBlockReader(IStorageDev* device, uint64_t startSector, uint64_t limit)
      : device_(device), start_(startSector), limit_(limit) {}

  // `needed` (1 to kWindowBytes) bytes at `offset`; null when they cannot be
  // read (past the device's end, or a failed read).
  const uint8_t* Get(uint64_t offset, size_t needed);
  // Every byte readable from `offset` to the end of the window held, at
  // least `needed` of them; empty when not even `needed` can be read.
  std::span<const uint8_t> View(uint64_t offset, size_t needed);

  IStorageDev* Device() const { return device_; }
  uint64_t StartSector() const { return start_; }
  // The farthest from the start a walk over this file may go: the scan's
  // largest file size.
  uint64_t Limit() const { return limit_; }

 private:
  IStorageDev* device_;
  uint64_t start_;
  uint64_t limit_;
  uint64_t nextSectors_ = kFirstWindowSectors;  // length of the next window read
};

// What FindEndMarker looks for: up to 64 pattern bytes, and how far.
struct EndMarker {
  uint8_t pattern[64] = {};
  int length = 0;
  uint64_t limit = 0;  // 0: the reader's limit
};

// Looks for the marker byte by byte from the file's start. Found at offset o:
// size = o + pattern length. Not found before the limit: size = the limit (a
// file whose end marker is lost is cut, not dropped). Returns 0 and leaves the
// size alone when a read fails first (the device's end included).
int FindEndMarker(RawBlockReader& reader, CRawFileInfo& info, const EndMarker& marker);

// Reads any byte range of a hit straight from the device (no shared window).
class RawRangeReader {
 public:
  RawRangeReader(IStorageDev* device, uint64_t startSector) : device_(device), start_(startSector) {}
  // Copies the bytes [offset, offset + length) of the file into `out`, as
  // many as the device holds; returns how many were copied (0 on a failed
  // read). Requests above 16 MiB are refused.
  size_t Read(void* out, uint64_t offset, size_t length);

 private:
  IStorageDev* device_;
  uint64_t start_;
};

// The bytes from a hit's start sector to the device's end (0 when the start
// lies past it).
uint64_t BytesToDeviceEnd(IStorageDev* device, uint64_t startSector);

}  // namespace signature
