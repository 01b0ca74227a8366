#include "fat/fat_signature_hooks.h"

#include <mutex>

namespace {
std::mutex g_hooksLock;
FatSignatureHooks& Hooks() {
  static FatSignatureHooks hooks;
  return hooks;
}
}  // namespace

void SetFatSignatureHooks(FatSignatureHooks hooks) {
  std::lock_guard<std::mutex> g(g_hooksLock);
  Hooks() = std::move(hooks);
}

// Read without the lock: hooks are installed before any scan runs.
const FatSignatureHooks& GetFatSignatureHooks() { return Hooks(); }
