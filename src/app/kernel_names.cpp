/*
 * Builds each shared object's name by appending the BRONTALIX_INSTANCE_TAG environment value to a
 * fixed base, so every copy that sees the same tag derives the same names.
 */
#include "app/kernel_names.h"

#include "diag/log.h"
#include "platform/system.h"

namespace app {
namespace {

// The environment is read again on every call.
std::string Tagged(const char* name) { return std::string(name) + platform::GetEnv("BRONTALIX_INSTANCE_TAG"); }

}  // namespace

std::string WatchdogMutexName() { return Tagged("{DB74EEDA-1640-4ebd-A798-AF4D99C5A26D}"); }
std::string WorkingCopyMutexName() { return Tagged("{3E58227F-D334-4b01-8C05-2ED032782FB4}"); }
std::string CrashEventName() { return Tagged("{fb5cecde-724d-40f9-acac-4a31c1afd39e}"); }
std::string RestartEventName() { return Tagged("{AAD5E1ED-2DC0-44e5-8333-9C63A9D285E9}"); }
std::string LogBlockName() { return Tagged(kLogBlockName); }
std::string LogMutexName() { return Tagged(kLogMutexName); }

}  // namespace app
