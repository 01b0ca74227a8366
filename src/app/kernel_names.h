// Names of the objects the copies of the program share, the same in every
// copy. BRONTALIX_INSTANCE_TAG, when set, is appended to each of them, so
// that a test can run watchdogs beside a real one without either seeing the
// other.
#pragma once

#include <string>

namespace app {

std::string WatchdogMutexName();     // one watchdog per user
std::string WorkingCopyMutexName();  // one working copy per user
std::string CrashEventName();        // set by a crashing working copy
std::string RestartEventName();      // set by anyone who wants a fresh working copy
std::string LogBlockName();          // the shared log block and its mutex
std::string LogMutexName();

}  // namespace app
