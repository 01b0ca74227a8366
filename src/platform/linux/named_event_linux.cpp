// Linux binding of the named auto-reset event: a POSIX named semaphore whose
// count is drained by the waiter, so that several sets wake it once.
#include <fcntl.h>
#include <semaphore.h>
#include <time.h>

#include <cerrno>

#include "platform/named_event.h"

namespace platform {
namespace {

std::string SemName(const std::string& name) { return name.empty() || name[0] != '/' ? "/" + name : name; }

sem_t* Sem(void* p) { return static_cast<sem_t*>(p); }

}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::Open(const std::string& name, int* error) {
  sem_t* sem = ::sem_open(SemName(name).c_str(), O_CREAT, 0600, 0);
  if (sem == SEM_FAILED) {
    if (error) *error = errno;
    return nullptr;
  }
  return std::unique_ptr<NamedEvent>(new NamedEvent(sem));
}

NamedEvent::~NamedEvent() { ::sem_close(Sem(semaphore_)); }

// sem_post is async-signal-safe; nothing else is called here.
bool NamedEvent::Set() { return ::sem_post(Sem(semaphore_)) == 0; }

bool NamedEvent::Wait(int timeout_ms) {
  int rc;
  if (timeout_ms <= 0) {
    do rc = ::sem_trywait(Sem(semaphore_));
    while (rc != 0 && errno == EINTR);
  } else {
    timespec deadline{};
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    do rc = ::sem_timedwait(Sem(semaphore_), &deadline);
    while (rc != 0 && errno == EINTR);
  }
  if (rc != 0) return false;
  // Auto-reset: sets that arrived before this wake are one wake. The count
  // only grows by Set calls, so this ends.
  while (::sem_trywait(Sem(semaphore_)) == 0) {
  }
  return true;
}

void NamedEvent::Unlink(const std::string& name) { ::sem_unlink(SemName(name).c_str()); }

}  // namespace platform
