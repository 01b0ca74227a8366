// Windows binding of the named auto-reset event: a kernel event object.
#include <windows.h>

#include "platform/named_event.h"
#include "platform/windows/wide.h"

namespace platform {

std::unique_ptr<NamedEvent> NamedEvent::Open(const std::string& name, int* error) {
  // Auto-reset, not set: one wait takes it, however often it was set.
  HANDLE h = ::CreateEventW(nullptr, FALSE, FALSE, KernelObjectName(name, "event").c_str());
  if (h == nullptr) {
    if (error) *error = LastError();
    return nullptr;
  }
  return std::unique_ptr<NamedEvent>(new NamedEvent(h));
}

NamedEvent::~NamedEvent() { ::CloseHandle(static_cast<HANDLE>(semaphore_)); }

// SetEvent takes no lock of this process: a crashing process may call it.
bool NamedEvent::Set() { return ::SetEvent(static_cast<HANDLE>(semaphore_)) != 0; }

bool NamedEvent::Wait(int timeout_ms) {
  return ::WaitForSingleObject(static_cast<HANDLE>(semaphore_),
                               timeout_ms <= 0 ? 0 : static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
}

// An event's name goes with its last handle.
void NamedEvent::Unlink(const std::string&) {}

}  // namespace platform
