/*
 * Turns a binary crash dump into a readable report. ParseCrashDump decodes the fixed header, the
 * register and frame arrays and the trailing maps text. ParseMaps turns a maps text into file
 * mappings with per-file bases. ResolveFrames places each frame in a file, relocates it into this
 * process to name it with boost.stacktrace, and passes whatever is still unnamed to addr2line,
 * grouped by file. CrashStackText formats the result, and WriteCrashStack runs these steps in that
 * order from a dump file to the output file.
 */
#include "app/crash_dump.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <boost/stacktrace/frame.hpp>

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>

#include "common/bytes.h"
#include "platform/crash_dump_format.h"
#include "platform/crash_handler.h"

namespace app {
namespace {

namespace fmt = platform::crashdump;

// A dump is small: header, registers, frames and the module map, which the
// writer cuts at 1 MiB.
constexpr qint64 kMaxDumpBytes = 2 * 1024 * 1024;
// addr2line gets this long per file.
constexpr int kAddr2LineMs = 20000;

// Copies a fixed-size field up to its first NUL, or the whole field when it has none, turning
// every byte outside printable ASCII into '?', so dump text brings no control characters into the
// report.
std::string FixedText(std::span<const uint8_t> field) {
  std::string text;
  for (uint8_t c : field) {
    if (c == 0) break;
    text += static_cast<char>(c >= 32 && c < 127 ? c : '?');
  }
  return text;
}

// Zero-padded to `width` digits: Hex(26) is "0x000000000000001a", while Hex(26, 1) is "0x1a".
std::string Hex(uint64_t v, int width = 16) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llx", width, static_cast<unsigned long long>(v));
  return text;
}

const char* SignalName(uint32_t signal) {
  // Values above INT32_MAX are not passed on as a negative int; they, and any signal without a
  // known name, read "signal".
  const char* name = signal <= INT32_MAX ? platform::CrashSignalName(static_cast<int>(signal)) : nullptr;
  return name != nullptr ? name : "signal";
}

std::string CanonicalPath(const std::string& path) {
  // canonicalFilePath is empty when the file does not exist here, and the path is then kept as
  // given so it can still be compared and looked up.
  const QString canonical = QFileInfo(QString::fromStdString(path)).canonicalFilePath();
  return canonical.isEmpty() ? path : canonical.toStdString();
}

std::string OwnMaps() {
  QFile file(QStringLiteral("/proc/self/maps"));
  // Unreadable maps give an empty text, so no file can be relocated by this process's own base.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(kMaxDumpBytes).toStdString();
}

// The first mapping of each file tells where the file's start lies.
std::map<std::string, uint64_t> BasesByPath(const std::vector<MappedFile>& files) {
  std::map<std::string, uint64_t> bases;
  // emplace leaves an existing key alone, so the first mapping listed for a path wins.
  for (const MappedFile& f : files) bases.emplace(f.path, f.base);
  return bases;
}

const MappedFile* FileHolding(const std::vector<MappedFile>& files, uint64_t address) {
  // The first mapping whose half-open range [start, end) holds the address; null for an address in
  // no file mapping.
  for (const MappedFile& f : files)
    if (address >= f.start && address < f.end) return &f;
  return nullptr;
}

// Names offsets in one file with addr2line: two lines per address, the
// function and "file:line" ("??" where it does not know).
void NameWithAddr2Line(const std::string& addr2line, const std::string& file,
                       const std::vector<std::pair<ResolvedFrame*, uint64_t>>& wanted) {
  // -C demangles and -f prints a function line before each file:line line; offsets are passed as
  // minimal hex.
  QStringList arguments{"-C", "-f", "-e", QString::fromStdString(file)};
  for (const auto& w : wanted) arguments << QString::fromStdString(Hex(w.second, 1));
  QProcess process;
  process.start(QString::fromStdString(addr2line), arguments);
  // A run that times out or ends abnormally leaves every frame as it was; the kill and the short
  // wait keep the process from outliving the call.
  if (!process.waitForFinished(kAddr2LineMs) || process.exitStatus() != QProcess::NormalExit) {
    process.kill();
    process.waitForFinished(1000);
    return;
  }
  const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
  // Output lines are paired with requests by position, and the bound stops at the shorter of the
  // two, so truncated output names only the leading frames.
  for (size_t i = 0; i < wanted.size() && 2 * i + 1 < static_cast<size_t>(lines.size()); ++i) {
    const QString function = lines[static_cast<qsizetype>(2 * i)].trimmed();
    const QString source = lines[static_cast<qsizetype>(2 * i + 1)].trimmed();
    ResolvedFrame* frame = wanted[i].first;
    // Only empty fields are filled, so names already found in-process take precedence.
    if (frame->function.empty() && function != "??") frame->function = function.toStdString();
    if (frame->source.empty() && !source.startsWith("??")) frame->source = source.toStdString();
  }
}

}  // namespace

std::optional<CrashDump> ParseCrashDump(std::span<const uint8_t> data) {
  bytes::Reader<bytes::Endian::Little> r(data);
  // The header must be whole before any field at a fixed offset is read.
  if (!r.Has(0, fmt::kHeaderSize)) return std::nullopt;
  if (std::memcmp(r.Bytes(fmt::kOffMagic, sizeof fmt::kMagic).data(), fmt::kMagic, sizeof fmt::kMagic) != 0)
    return std::nullopt;
  if (r.U32(fmt::kOffFormat) != fmt::kFormatVersion) return std::nullopt;
  CrashDump dump;
  dump.signal = r.U32(fmt::kOffSignal);
  dump.signal_code = r.I32(fmt::kOffSignalCode);
  dump.process_id = r.U32(fmt::kOffProcessId);
  dump.fault_address = r.U64(fmt::kOffFaultAddress);
  dump.load_address = r.U64(fmt::kOffLoadAddress);
  dump.version = FixedText(r.Bytes(fmt::kOffVersion, fmt::kVersionSize));
  dump.machine = FixedText(r.Bytes(fmt::kOffMachine, fmt::kMachineSize));
  const uint32_t registers = r.U32(fmt::kOffRegisterCount);
  const uint32_t frames = r.U32(fmt::kOffFrameCount);
  // Capping the counts first keeps the size product below small enough that it cannot overflow, so
  // a huge count rejects the dump instead of causing a giant allocation.
  if (registers > fmt::kMaxRegisters || frames > fmt::kMaxFrames) return std::nullopt;
  size_t at = fmt::kHeaderSize;
  // After the header come `registers` entries, each a name field followed by a 64-bit value, then
  // `frames` 64-bit addresses, then the maps text up to the end. With 3 registers and 2 frames the
  // maps start at kHeaderSize + 3 * kRegisterEntrySize + 16.
  if (!r.Has(at, size_t{registers} * fmt::kRegisterEntrySize + size_t{frames} * 8)) return std::nullopt;
  for (uint32_t i = 0; i < registers; ++i, at += fmt::kRegisterEntrySize)
    dump.registers.emplace_back(FixedText(r.Bytes(at, fmt::kRegisterNameSize)), r.U64(at + fmt::kRegisterNameSize));
  for (uint32_t i = 0; i < frames; ++i, at += 8) dump.frames.push_back(r.U64(at));
  // Since Has succeeded above, `at` lies within the data and the subtraction cannot wrap; the rest
  // may be empty.
  const auto rest = r.Bytes(at, data.size() - at);
  dump.maps.assign(rest.begin(), rest.end());
  if (!r.ok()) return std::nullopt;
  return dump;
}

std::vector<MappedFile> ParseMaps(const std::string& maps) {
  std::vector<MappedFile> files;
  std::istringstream in(maps);
  std::string line;
  while (std::getline(in, line)) {
    // "start-end perms offset dev inode path"
    unsigned long long start = 0, end = 0, offset = 0;
    char perms[8] = {};
    int pathAt = -1;
    // %n records how far the scan got, past the skipped dev and inode and the whitespace after
    // them, and is not counted in sscanf's return, so pathAt stays -1 when a line has no path.
    // Only paths starting with '/' are kept, which drops anonymous, [heap] and [stack] lines. A
    // line with offset greater than start is refused so that start - offset cannot wrap.
    if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %*s %*s %n", &start, &end, perms, &offset, &pathAt) < 4 ||
        pathAt < 0 || static_cast<size_t>(pathAt) >= line.size() || line[static_cast<size_t>(pathAt)] != '/' ||
        end <= start || offset > start)
      continue;
    // A line "7f0000001000-7f0000002000 r-xp 00001000 ... /lib/x.so" gives base 0x7f0000000000.
    files.push_back({start, end, start - offset, line.substr(static_cast<size_t>(pathAt))});
  }
  // Every mapping of a file shares the base of its first mapping.
  const auto bases = BasesByPath(files);
  for (MappedFile& f : files) f.base = bases.at(f.path);
  return files;
}

std::vector<ResolvedFrame> ResolveFrames(const CrashDump& dump, const std::string& program) {
  // The crashed process's maps place each frame in a file; this process's maps give where the same
  // files lie here.
  const std::vector<MappedFile> crashed = ParseMaps(dump.maps);
  const std::map<std::string, uint64_t> own = BasesByPath(ParseMaps(OwnMaps()));
  const std::string programPath = CanonicalPath(program);
  const uint64_t ownLoad = platform::ExecutableLoadAddress();

  std::vector<ResolvedFrame> out;
  std::map<std::string, std::vector<std::pair<ResolvedFrame*, uint64_t>>> leftOver;
  // The reserve is required: leftOver keeps pointers into `out`, and `out` never grows past
  // dump.frames.size(), so no push_back reallocates and those pointers stay valid.
  out.reserve(dump.frames.size());
  for (size_t i = 0; i < dump.frames.size(); ++i) {
    ResolvedFrame frame;
    frame.address = dump.frames[i];
    std::string file;
    if (const MappedFile* f = FileHolding(crashed, frame.address)) {
      file = f->path;
      frame.offset = frame.address - f->base;
    } else if (crashed.empty()) {
      // Without the module map, the program itself is the best guess.
      file = programPath;
      frame.offset = frame.address - dump.load_address;
    }
    out.push_back(frame);
    // A frame outside every mapping of a non-empty map has no file and is listed with its address
    // only.
    if (file.empty()) continue;
    ResolvedFrame& r = out.back();
    r.module = QFileInfo(QString::fromStdString(file)).fileName().toStdString();
    // A return address points after its call; the call is what is named.
    const uint64_t lookup = i == 0 || r.offset == 0 ? r.offset : r.offset - 1;

    uint64_t here = 0;
    // Program frames are relocated by this process's load address and grouped under programPath
    // for addr2line. Frames of other files are relocated only when this process maps the same path
    // as the crashed process wrote it; otherwise `here` stays 0 and naming is left to addr2line.
    if (CanonicalPath(file) == programPath) {
      here = ownLoad + lookup;
      file = programPath;
    } else if (auto it = own.find(file); it != own.end()) {
      here = it->second + lookup;
    }
    if (here != 0) {
      // boost names an address in this process, which is why the offset was relocated first; it
      // reads this process's copy of the file.
      const boost::stacktrace::frame f(reinterpret_cast<boost::stacktrace::frame::native_frame_ptr_t>(here));
      r.function = f.name();
      if (const std::size_t line = f.source_line(); line != 0) r.source = f.source_file() + ":" + std::to_string(line);
    }
    // Frames missing either the function or the source go to addr2line, grouped by file so that
    // each file costs a single run.
    if (r.function.empty() || r.source.empty()) leftOver[file].emplace_back(&r, lookup);
  }

  const QString addr2line = QStandardPaths::findExecutable(QStringLiteral("addr2line"));
  // When addr2line is not on the PATH, the leftover frames keep only what boost found.
  if (!addr2line.isEmpty())
    for (const auto& [file, wanted] : leftOver) NameWithAddr2Line(addr2line.toStdString(), file, wanted);
  return out;
}

std::string CrashStackText(const CrashDump& dump, const std::vector<ResolvedFrame>& frames,
                           const std::string& product) {
  std::string text = product + " " + dump.version + " crashed: " + SignalName(dump.signal) + " (signal " +
                     std::to_string(dump.signal) + ", code " + std::to_string(dump.signal_code) + ") at address " +
                     Hex(dump.fault_address) + "\n";
  text += "Process " + std::to_string(dump.process_id) + ", " + dump.machine + ", program loaded at " +
          Hex(dump.load_address) + "\n\nStack of the crashing thread:\n";
  for (size_t i = 0; i < frames.size(); ++i) {
    const ResolvedFrame& f = frames[i];
    // Indices below 10 get an extra space so that one- and two-digit frame numbers line up.
    text += "#" + std::to_string(i) + (i < 10 ? "  " : " ") + Hex(f.address);
    if (!f.module.empty()) text += " " + f.module + "+" + Hex(f.offset, 1);
    text += " " + (f.function.empty() ? std::string("??") : f.function);
    if (!f.source.empty()) text += " at " + f.source;
    text += "\n";
  }
  text += "\nRegisters:\n";
  for (const auto& [name, value] : dump.registers) {
    char line[64];
    std::snprintf(line, sizeof line, "%-7s %s\n", name.c_str(), Hex(value).c_str());
    text += line;
  }
  return text;
}

bool WriteCrashStack(const std::string& dump_path, const std::string& out_path, const std::string& product) {
  QFile in(QString::fromStdString(dump_path));
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = in.read(kMaxDumpBytes);
  const auto dump =
      ParseCrashDump(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())));
  if (!dump) return false;
  // The dump is resolved against this process's own executable, taken as the program that crashed.
  const std::string program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toStdString();
  const std::string text = CrashStackText(*dump, ResolveFrames(*dump, program), product);
  QFile out(QString::fromStdString(out_path));
  // True only when the file opened and every byte of the text was written; an existing file is
  // truncated.
  return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         out.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

}  // namespace app
