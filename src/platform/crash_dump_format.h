// The layout of the crash dump "qxrdump<N>.dmp" that the crash handler
// writes and the crash reporter reads. It is ours: small, little-endian,
// and written with nothing but write(2) from inside a signal handler.
//
//   header (kHeaderSize bytes, offsets below)
//   registers: register_count x { char name[8] (NUL padded), u64 value }
//   frames:    frame_count x u64 address, the crashing instruction first,
//              then the return addresses of the callers
//   modules:   the rest of the file, the text of /proc/self/maps at the
//              moment of the crash (which file lies at which address)
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::crashdump {

inline constexpr char kMagic[8] = {'B', 'R', 'X', 'D', 'U', 'M', 'P', '\0'};
inline constexpr uint32_t kFormatVersion = 1;

inline constexpr size_t kOffMagic = 0;           // 8 bytes
inline constexpr size_t kOffFormat = 8;          // u32
inline constexpr size_t kOffSignal = 12;         // u32 signal number
inline constexpr size_t kOffSignalCode = 16;     // i32 si_code
inline constexpr size_t kOffProcessId = 20;      // u32
inline constexpr size_t kOffFaultAddress = 24;   // u64 si_addr
inline constexpr size_t kOffLoadAddress = 32;    // u64 where the executable was loaded (PIE bias)
inline constexpr size_t kOffRegisterCount = 40;  // u32
inline constexpr size_t kOffFrameCount = 44;     // u32
inline constexpr size_t kOffVersion = 48;        // char[16], NUL padded: "0.1.0"
inline constexpr size_t kVersionSize = 16;
inline constexpr size_t kOffMachine = 64;  // char[16], NUL padded: "x86_64"
inline constexpr size_t kMachineSize = 16;
inline constexpr size_t kHeaderSize = 80;

inline constexpr size_t kRegisterNameSize = 8;
inline constexpr size_t kRegisterEntrySize = kRegisterNameSize + 8;

// Bounds the writer keeps and the reader enforces.
inline constexpr uint32_t kMaxRegisters = 40;
inline constexpr uint32_t kMaxFrames = 128;

}  // namespace platform::crashdump
