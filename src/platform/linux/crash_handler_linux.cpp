// Linux binding of the crash handler. Everything the handler touches is
// prepared at install time in static storage; inside the handler only
// async-signal-safe calls are made (sem_post through NamedEvent::Set, open,
// read, write, close, sigaction, raise) and the unwinder, warmed up at
// install time so that its first use does not load anything.
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <boost/stacktrace/safe_dump_to.hpp>

#include "platform/crash_dump_format.h"
#include "platform/crash_handler.h"
#include "platform/named_event.h"

namespace platform {
namespace {

namespace fmt = crashdump;

// The crash signals, with the names a report gives them.
constexpr struct {
  int number;
  const char* name;
} kCrashSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"}, {SIGABRT, "SIGABRT"},
};
// Room for the unwinder and the handler's own frames; a stack overflow of
// the main thread leaves nothing of its own stack to run on.
constexpr size_t kAltStackSize = 128 * 1024;
// The module map is copied as it is; a process with thousands of mappings
// gets its first megabyte.
constexpr size_t kMaxMapsBytes = 1024 * 1024;

alignas(16) char g_altStack[kAltStackSize];
char g_folder[4096];
char g_version[fmt::kVersionSize];
uint64_t g_loadAddress = 0;
NamedEvent* g_event = nullptr;
std::atomic<int> g_dumpNumber{0};
std::atomic<bool> g_handling{false};
// The dump is assembled here, not on the (alternate) stack.
uint8_t g_dump[fmt::kHeaderSize + fmt::kMaxRegisters * fmt::kRegisterEntrySize + (fmt::kMaxFrames + 1) * 8];
void* g_frames[fmt::kMaxFrames + 2];

void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutText(uint8_t* at, size_t size, const char* text) {
  size_t i = 0;
  for (; i + 1 < size && text[i]; ++i) at[i] = static_cast<uint8_t>(text[i]);
  for (; i < size; ++i) at[i] = 0;
}

bool WriteAll(int fd, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Appends the decimal digits of v to `out` (which has room), returning the end.
char* AppendNumber(char* out, unsigned v) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

struct Register {
  const char* name;
  uint64_t value;
};

// The registers of the interrupted thread, from the signal's context.
size_t ReadRegisters(const void* context, Register* out) {
  if (!context) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
  size_t n = 0;
#if defined(__x86_64__)
  static constexpr struct {
    const char* name;
    int index;
  } kRegs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP},    {"rax", REG_RAX}, {"rbx", REG_RBX},
               {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},    {"rdi", REG_RDI}, {"r8", REG_R8},
               {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11},    {"r12", REG_R12}, {"r13", REG_R13},
               {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO}};
  for (const auto& r : kRegs) out[n++] = {r.name, static_cast<uint64_t>(uc->uc_mcontext.gregs[r.index])};
#elif defined(__aarch64__)
  static constexpr const char* kNames[] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10",
                                           "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21",
                                           "x22", "x23", "x24", "x25", "x26", "x27", "x28", "x29", "x30"};
  out[n++] = {"pc", uc->uc_mcontext.pc};
  out[n++] = {"sp", uc->uc_mcontext.sp};
  out[n++] = {"pstate", uc->uc_mcontext.pstate};
  for (int i = 0; i < 31; ++i) out[n++] = {kNames[i], uc->uc_mcontext.regs[i]};
#endif
  return n;
}

uint64_t InstructionPointer(const void* context) {
  if (!context) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return uc->uc_mcontext.pc;
#else
  return 0;
#endif
}

const char* MachineName() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

void WriteDump(int signal, const siginfo_t* info, const void* context) {
  // The stack as the unwinder sees it: this handler's frames, the signal
  // trampoline, then the interrupted code from the faulting instruction on.
  // Frames before the faulting instruction are the handler's own.
  const size_t stored = boost::stacktrace::safe_dump_to(0, g_frames, sizeof g_frames);
  size_t count = stored > 0 ? stored - 1 : 0;  // without the closing null frame
  if (count > fmt::kMaxFrames + 1) count = fmt::kMaxFrames + 1;
  const uint64_t pc = InstructionPointer(context);
  size_t first = count;
  for (size_t i = 0; i < count; ++i)
    if (reinterpret_cast<uint64_t>(g_frames[i]) == pc) {
      first = i;
      break;
    }

  Register regs[fmt::kMaxRegisters];
  const size_t regCount = ReadRegisters(context, regs);

  uint8_t* p = g_dump;
  std::memcpy(p + fmt::kOffMagic, fmt::kMagic, sizeof fmt::kMagic);
  PutU32(p + fmt::kOffFormat, fmt::kFormatVersion);
  PutU32(p + fmt::kOffSignal, static_cast<uint32_t>(signal));
  PutU32(p + fmt::kOffSignalCode, static_cast<uint32_t>(info ? info->si_code : 0));
  PutU32(p + fmt::kOffProcessId, static_cast<uint32_t>(::getpid()));
  PutU64(p + fmt::kOffFaultAddress, info ? reinterpret_cast<uint64_t>(info->si_addr) : 0);
  PutU64(p + fmt::kOffLoadAddress, g_loadAddress);
  PutU32(p + fmt::kOffRegisterCount, static_cast<uint32_t>(regCount));
  PutText(p + fmt::kOffVersion, fmt::kVersionSize, g_version);
  PutText(p + fmt::kOffMachine, fmt::kMachineSize, MachineName());
  size_t at = fmt::kHeaderSize;
  for (size_t i = 0; i < regCount; ++i) {
    PutText(p + at, fmt::kRegisterNameSize, regs[i].name);
    PutU64(p + at + fmt::kRegisterNameSize, regs[i].value);
    at += fmt::kRegisterEntrySize;
  }
  uint32_t frames = 0;
  // When the unwinder did not reach the faulting instruction (no unwind
  // information across the trampoline), it still leads, then all we have.
  if (first == count && pc != 0) {
    PutU64(p + at, pc);
    at += 8;
    ++frames;
    first = 0;
  }
  for (size_t i = first; i < count && frames < fmt::kMaxFrames; ++i, ++frames) {
    PutU64(p + at, reinterpret_cast<uint64_t>(g_frames[i]));
    at += 8;
  }
  PutU32(p + fmt::kOffFrameCount, frames);

  char path[sizeof g_folder + 32];
  char* end = path;
  for (const char* s = g_folder; *s; ++s) *end++ = *s;
  for (const char* s = "/qxrdump"; *s; ++s) *end++ = *s;
  end = AppendNumber(end, static_cast<unsigned>(g_dumpNumber.fetch_add(1)));
  for (const char* s = ".dmp"; *s; ++s) *end++ = *s;
  *end = '\0';

  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (WriteAll(fd, g_dump, at)) {
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
      char chunk[4096];
      size_t copied = 0;
      while (copied < kMaxMapsBytes) {
        const ssize_t n = ::read(maps, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !WriteAll(fd, chunk, static_cast<size_t>(n))) break;
        copied += static_cast<size_t>(n);
      }
      ::close(maps);
    }
  }
  ::close(fd);
}

void ResetToDefault(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

extern "C" void OnCrashSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // One crash, one report. A second thread crashing meanwhile waits here
  // for the first one's dump to end the process (a fault inside the handler
  // itself never gets here: its signal is blocked, so the system ends the
  // process at once).
  if (g_handling.exchange(true)) {
    for (;;) ::pause();
  }
  // The watchdog hears of the crash first, even if writing the dump fails.
  if (g_event) g_event->Set();
  WriteDump(signal, info, context);
  ResetToDefault(signal);
  errno = savedErrno;
  // The signal is blocked while its handler runs: it is delivered, with the
  // default action, as soon as the handler returns. A fault that was not
  // raised would also come back by itself when the faulting instruction runs
  // again.
  ::raise(signal);
}

int MainProgramLoadAddress(dl_phdr_info* info, size_t, void* out) {
  // The first object listed is the program itself.
  *static_cast<uint64_t*>(out) = info->dlpi_addr;
  return 1;
}

}  // namespace

unsigned long long ExecutableLoadAddress() {
  uint64_t address = 0;
  ::dl_iterate_phdr(MainProgramLoadAddress, &address);
  return address;
}

std::string CrashDumpName(int number) { return "qxrdump" + std::to_string(number) + ".dmp"; }

bool InstallCrashHandler(const CrashHandlerSetup& setup) {
  const size_t folderLength = std::min(setup.dump_folder.size(), sizeof g_folder - 1);
  std::memcpy(g_folder, setup.dump_folder.data(), folderLength);
  g_folder[folderLength] = '\0';
  PutText(reinterpret_cast<uint8_t*>(g_version), sizeof g_version, setup.version.c_str());
  g_loadAddress = ExecutableLoadAddress();
  g_event = setup.crash_event;
  // The unwinder loads and caches what it needs on its first use; that
  // must not happen inside the handler.
  boost::stacktrace::safe_dump_to(0, g_frames, sizeof g_frames);

  stack_t stack{};
  stack.ss_sp = g_altStack;
  stack.ss_size = sizeof g_altStack;
  stack.ss_flags = 0;
  bool ok = ::sigaltstack(&stack, nullptr) == 0;

  struct sigaction action {};
  action.sa_sigaction = OnCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // While one crash is reported, the other crash signals wait.
  for (const auto& s : kCrashSignals) sigaddset(&action.sa_mask, s.number);
  for (const auto& s : kCrashSignals) ok = ::sigaction(s.number, &action, nullptr) == 0 && ok;
  return ok;
}

bool IsCrashSignal(int signal) { return CrashSignalName(signal) != nullptr; }

const char* CrashSignalName(int signal) {
  for (const auto& s : kCrashSignals)
    if (s.number == signal) return s.name;
  return nullptr;
}

}  // namespace platform
