#include <sys/mman.h>

#include "platform/large_buffer.h"

namespace platform {

namespace {
constexpr size_t kLargePage = size_t{2} << 20;  // x86-64 and arm64 with 4 KiB pages
}  // namespace

void LargeBufferDeleter::operator()(uint8_t* p) const {
  if (p != nullptr) ::munmap(p, bytes);
}

LargeBuffer AllocateLargeBuffer(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kLargePage) return LargeBuffer(nullptr, {});
  const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  // Map one large page more than needed and trim both ends, so the start
  // lies on a large-page boundary.
  const size_t mapped = rounded + kLargePage;
  void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return LargeBuffer(nullptr, {});
  const auto base = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (base + kLargePage - 1) / kLargePage * kLargePage;
  const size_t head = aligned - base;
  const size_t tail = mapped - head - rounded;
  if (head > 0) ::munmap(raw, head);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + rounded), tail);
  auto* p = reinterpret_cast<uint8_t*>(aligned);
  // Only advice: without large pages the memory works as well, only with
  // more faults.
  ::madvise(p, rounded, MADV_HUGEPAGE);
  return LargeBuffer(p, LargeBufferDeleter{rounded});
}

}  // namespace platform
