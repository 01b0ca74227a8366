// Reading a crash dump "qxrdump<N>.dmp" (platform/crash_dump_format.h) and
// making it readable for whoever receives the report: the crashing thread's
// stack with function names and source lines, as the text of
// "crash-stack.txt".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace app {

inline constexpr const char* kCrashStackName = "crash-stack.txt";

struct CrashDump {
  uint32_t signal = 0;
  int32_t signal_code = 0;
  uint32_t process_id = 0;
  uint64_t fault_address = 0;
  uint64_t load_address = 0;  // of the program file in the crashed process
  std::string version;
  std::string machine;
  std::vector<std::pair<std::string, uint64_t>> registers;
  std::vector<uint64_t> frames;  // the faulting instruction first
  std::string maps;              // the crashed process's /proc/self/maps
};

// Nullopt when the bytes are not a dump of ours (size, magic, format) or
// its counts run past the end.
std::optional<CrashDump> ParseCrashDump(std::span<const uint8_t> bytes);

// One mapping of a file in the crashed process's address space.
struct MappedFile {
  uint64_t start = 0, end = 0;
  uint64_t base = 0;  // where the file's first byte was mapped: addresses minus this are offsets in the file
  std::string path;
};
// The file mappings of a maps text; lines that do not parse are skipped.
std::vector<MappedFile> ParseMaps(const std::string& maps);

// One frame made readable.
struct ResolvedFrame {
  uint64_t address = 0;
  std::string module;   // the file's name, empty when unknown
  uint64_t offset = 0;  // in that file
  std::string function;
  std::string source;  // "file:line", empty when unknown
};

// Resolves the dump's frames to functions and lines. `program` is this
// program's file, the same the crashed process ran: its frames are
// relocated into this process and named from its debug information; other
// files' frames are relocated where this process has the same file mapped,
// and `addr2line` (when installed) names what is left.
std::vector<ResolvedFrame> ResolveFrames(const CrashDump& dump, const std::string& program);

// The text of crash-stack.txt: what crashed, where, the resolved stack and
// the registers.
std::string CrashStackText(const CrashDump& dump, const std::vector<ResolvedFrame>& frames, const std::string& product);

// Reads the dump `dump_path` and writes its readable stack to `out_path`.
// False when the dump cannot be read or parsed or the file not written.
bool WriteCrashStack(const std::string& dump_path, const std::string& out_path, const std::string& product);

}  // namespace app
