/*
 * Keeps one process-wide list of file-system descriptors under a single mutex, and lookups by type
 * or scanner kind return the first match in list order. Registering a name that is already present
 * swaps the pointer in place, so the replacement keeps its predecessor's position. The probe is
 * handed on only after the lock is released.
 */
#include "model/file_system_registry.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_lock;

std::vector<const FileSystemDescriptor*>& Registered() {
  // Created on the first call, so it exists before any registration, whatever order static
  // initialisers run in.
  static std::vector<const FileSystemDescriptor*> list;
  return list;
}

template <typename Pred>
const FileSystemDescriptor* Find(Pred pred) {
  std::lock_guard<std::mutex> lock(g_lock);
  for (const FileSystemDescriptor* d : Registered())
    if (pred(*d)) return d;
  return nullptr;
}

}  // namespace

void RegisterFileSystem(const FileSystemDescriptor* descriptor) {
  if (descriptor == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto& list = Registered();
    auto same = std::find_if(list.begin(), list.end(), [&](const FileSystemDescriptor* d) {
      return std::strcmp(d->name, descriptor->name) == 0;
    });
    if (same != list.end()) {
      *same = descriptor;
    } else {
      list.push_back(descriptor);
    }
  }
  // Called after g_lock is released, so nothing RegisterFileSystemProbe does runs under it.
  if (descriptor->probe != nullptr) RegisterFileSystemProbe(descriptor->probeOrder, descriptor->probe);
}

void UnregisterFileSystem(const char* name) {
  std::lock_guard<std::mutex> lock(g_lock);
  // Matches by strcmp, not by pointer, so every descriptor with an equal name is removed.
  std::erase_if(Registered(), [&](const FileSystemDescriptor* d) { return std::strcmp(d->name, name) == 0; });
}

const FileSystemDescriptor* FindFileSystem(FileSystemType type) {
  return Find([&](const FileSystemDescriptor& d) {
    return std::find(d.types.begin(), d.types.end(), type) != d.types.end();
  });
}

const FileSystemDescriptor* FindScannerOfKind(int scannerKind) {
  return Find([&](const FileSystemDescriptor& d) { return d.makeScanner != nullptr && d.scannerKind == scannerKind; });
}

const IFileContentReader* FindContentReader(FileSystemType type) {
  const FileSystemDescriptor* d = FindFileSystem(type);
  return d != nullptr ? d->contentReader : nullptr;
}
