// Timing whole programs for the benchmarks that set this program beside
// another tool: both sides run as a process of their own from the shell, so
// each figure holds the same start-up, reading and output work.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace bench {

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Wall time of one run of a shell command whose standard output goes to
// `output` (thrown away when empty) and its errors nowhere; negative when the
// command failed, so a failed run gives no figure.
inline double TimeCommand(const std::string& cmd, const std::string& output = {}) {
  const auto t0 = std::chrono::steady_clock::now();
  const std::string full = cmd + " >" + (output.empty() ? std::string("/dev/null") : Quote(output)) + " 2>/dev/null";
  if (std::system(full.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The best of `rounds` runs; negative as soon as one fails.
inline double BestTime(int rounds, const std::string& cmd, const std::string& output = {}) {
  double best = -1;
  for (int i = 0; i < rounds; ++i) {
    const double s = TimeCommand(cmd, output);
    if (s < 0) return -1;
    if (best < 0 || s < best) best = s;
  }
  return best;
}

// The deleted files that `fls -r -d` wrote to `path`, one a line: its
// folders ("d/d", "-/d") and the virtual entries it adds ("V/V") are left
// out, since each tool groups what it found into folders its own way.
inline long FlsDeletedFiles(const std::string& path) {
  std::ifstream in(path);
  long n = 0;
  for (std::string line; std::getline(in, line);) {
    const std::string type = line.substr(0, line.find(' '));
    if (type.size() >= 3 && type.compare(type.size() - 2, 2, "/d") != 0 && type.compare(0, 2, "V/") != 0) ++n;
  }
  return n;
}

// The deleted files of a `scan --json` list (the folders, live or deleted,
// left out as for fls); -1 when it is not such a list.
inline long DeletedFilesInJson(const std::string& path) {
  std::ifstream in(path);
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.contains("files")) return -1;
  long n = 0;
  for (const auto& f : doc["files"])
    if (f.value("deleted", false) && !f.value("folder", false)) ++n;
  return n;
}

}  // namespace bench
