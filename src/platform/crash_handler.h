// The working copy's crash handler: on a crash signal it sets the crash
// event (so the watchdog starts the reporter), writes a dump of the
// crashing thread into "qxrdump<N>.dmp" (platform/crash_dump_format.h) and
// lets the signal's default action end the process, so that it still ends
// as crashed.
#pragma once

#include <string>

namespace platform {

class NamedEvent;

struct CrashHandlerSetup {
  // Set first when a crash signal arrives; may be null. Must outlive the process.
  NamedEvent* crash_event = nullptr;
  // The folder the dumps are written into (no trailing slash).
  std::string dump_folder;
  // The program's version text, written into every dump.
  std::string version;
};

// Installs the handler of SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an
// alternate signal stack of the calling thread (so a stack overflow there
// is still reported; other threads' crashes run on their own stacks). All
// that the handler needs is taken now: the folder, the executable's load
// address, the unwinder warmed up. Installing again replaces the setup.
// False when a handler could not be installed.
bool InstallCrashHandler(const CrashHandlerSetup& setup);

// True for the signals the handler takes as a crash (the list above): also
// how the watchdog tells a crashed working copy from one that was ended.
bool IsCrashSignal(int signal);
// The name of a crash signal ("SIGSEGV"); null for any other number.
const char* CrashSignalName(int signal);

// The executable's load address in this process (0 for a program that is
// not position-independent): a dump's return addresses minus this are
// offsets into the program file.
unsigned long long ExecutableLoadAddress();

// The dump file name of a given number: "qxrdump0.dmp".
std::string CrashDumpName(int number);

}  // namespace platform
