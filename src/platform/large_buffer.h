// Memory for the large buffers a pass keeps for its whole length (the
// read-ahead ring), placed so that the system can back it with large pages.
//
// Each 4 KiB page of a fresh allocation costs a page fault on its first
// touch; over the ring's 60 MiB that is some 15,000 faults every pass, a
// noticeable share of a fast scan, especially in a virtual machine. Large
// pages make it a few dozen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

struct LargeBufferDeleter {
  size_t bytes = 0;
  void operator()(uint8_t* p) const;
};
using LargeBuffer = std::unique_ptr<uint8_t[], LargeBufferDeleter>;

// `bytes` of zeroed memory, aligned to the large-page size and offered to
// the system for large pages; null when the system refuses the memory.
LargeBuffer AllocateLargeBuffer(size_t bytes);

}  // namespace platform
