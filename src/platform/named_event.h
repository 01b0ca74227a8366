// A named auto-reset event that several processes open by name: one process
// sets it, a waiting process wakes once and the event is clear again.
#pragma once

#include <memory>
#include <string>

namespace platform {

class NamedEvent {
 public:
  // Opens the event of that name, creating it (not set) when it does not
  // exist yet. Null on failure; `error` gets the error number.
  static std::unique_ptr<NamedEvent> Open(const std::string& name, int* error = nullptr);
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // Sets the event. Safe to call from a signal handler: a crashing process
  // sets the crash event on its way down.
  bool Set();
  // Waits up to timeout_ms (0: only looks). True when the event was set; it
  // is clear again afterwards, however often it was set meanwhile.
  bool Wait(int timeout_ms);
  // Removes the name; processes that have it open keep using it.
  static void Unlink(const std::string& name);

 private:
  explicit NamedEvent(void* semaphore) : semaphore_(semaphore) {}
  void* semaphore_;
};

}  // namespace platform
