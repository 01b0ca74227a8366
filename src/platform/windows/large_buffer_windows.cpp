// Windows binding of the large buffers. Large pages need a privilege the
// program does not ask for; VirtualAlloc's committed, zeroed memory serves.
#include <windows.h>

#include "platform/large_buffer.h"

namespace platform {

void LargeBufferDeleter::operator()(uint8_t* p) const {
  if (p != nullptr) ::VirtualFree(p, 0, MEM_RELEASE);
}

LargeBuffer AllocateLargeBuffer(size_t bytes) {
  if (bytes == 0) return LargeBuffer(nullptr, {});
  void* p = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) return LargeBuffer(nullptr, {});
  return LargeBuffer(static_cast<uint8_t*>(p), LargeBufferDeleter{bytes});
}

}  // namespace platform
