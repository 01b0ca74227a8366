// Deep-scan throughput over a 1 GiB image, two ways:
//
// - Carving beside PhotoRec, like against like: `brontalix-cli recover IMAGE
//   --whole-disk --deep --signature-only --types all` and PhotoRec's
//   whole-space search over every file type it knows, each a whole process
//   that reads every sector and writes every file it carves into a folder of
//   the same file system. The report gives each side's time, files and
//   bytes written, and their ratio; a run that failed gives no figure.
// - The pass alone, inside this process: every sector through every scanner
//   (FAT, NTFS and the signature scanner with every catalogue type), read
//   through the image device as `deep-scan --whole-disk` reads it, nothing
//   written. Reports MB/s, the processor time and the scan's peak memory
//   (the read-ahead ring plus the hits, whatever the image's size); there is
//   no PhotoRec figure to set beside it, since PhotoRec always writes.
//
// All sides read from the page cache.
//
// The image mixes what a used disk holds: random (compressed) data, zeroed
// stretches, text, real files of the types the analysers know (JPEG, PNG,
// GIF, BMP, TIFF by ImageMagick, WAV by sox) each starting at a sector, and
// a fresh FAT32 and NTFS volume. It is made once and reused.
//
// A second mode measures what the hits cost in memory:
//   bench_deep_scan --hits N [--tree M]
// inserts N hits into the signature result set the way the scanner does
// (ascending start sectors, each looked up before it is inserted) and reports
// the bytes per hit and the peak resident set; then builds the "Raw Files"
// tree over the first M hits (default 1,000,000) and reports what a shown
// file costs (its node and its record).
//
// Usage: bench_deep_scan [image-path] [--rounds R] [--no-photorec]
//        bench_deep_scan [image-path] --verify
//        bench_deep_scan --hits N [--tree M]
// --verify checks that the driver's pass, which hands the scanners each block
// in place, finds exactly what the scanners find reading every block
// themselves.
// Reports only; never fails on slow figures.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "core/file_systems.h"
#include "core/volumes.h"
#include "model/file_node.h"
#include "model/scan_driver.h"
#include "model/scan_options.h"
#include "signature/file_type_catalogue.h"
#include "signature/raw_result_set.h"
#include "storage/devices.h"

#ifndef BRONTALIX_BENCH_DEEP_SCAN_IMAGE
#define BRONTALIX_BENCH_DEEP_SCAN_IMAGE "bench-data/deep-scan-1g.img"
#endif
#ifndef BRONTALIX_DEEP_SCAN_SAMPLES_SCRIPT
#define BRONTALIX_DEEP_SCAN_SAMPLES_SCRIPT "bench/make-deep-scan-samples.sh"
#endif
#ifndef BRONTALIX_CLI
#define BRONTALIX_CLI "brontalix-cli"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kImageBytes = uint64_t{1} << 30;
constexpr uint64_t kSector = 512;

using bench::Quote;

// ---- memory of this process ------------------------------------------------

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return 0;
}

// Starts the peak (VmHWM) afresh from the current resident set, so each
// measurement sees its own peak and not the image making's.
void ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// ---- the image -------------------------------------------------------------

struct Sample {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<Sample> LoadSamples(const fs::path& dir, std::vector<Sample>* volumes) {
  std::vector<Sample> files;
  std::vector<fs::path> paths;
  for (const auto& e : fs::directory_iterator(dir)) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths) {
    std::ifstream in(p, std::ios::binary);
    Sample s{p.filename().string(), std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
    if (s.bytes.empty()) continue;
    (p.extension() == ".vol" ? *volumes : files).push_back(std::move(s));
  }
  return files;
}

void FillRandom(std::mt19937_64& rng, uint8_t* p, size_t n) {
  for (size_t i = 0; i + 8 <= n; i += 8) {
    const uint64_t v = rng();
    std::memcpy(p + i, &v, 8);
  }
}

void FillText(std::mt19937_64& rng, uint8_t* p, size_t n) {
  static const char* const kWords[] = {"the",  "recovery", "sector",  "volume", "and",    "of",      "file",
                                       "data", "deleted",  "folder",  "a",      "report", "invoice", "2024",
                                       "to",   "is",       "cluster", "image",  "with",   "customer"};
  size_t i = 0;
  int line = 0;
  while (i < n) {
    const char* w = kWords[rng() % std::size(kWords)];
    for (; *w && i < n; ++w) p[i++] = static_cast<uint8_t>(*w);
    if (i < n) p[i++] = ++line % 12 == 0 ? '\n' : ' ';
  }
}

bool MakeImage(const std::string& path) {
  const fs::path image(path);
  const fs::path samples = image.parent_path() / "deep-scan-samples";
  if (!fs::exists(samples / "fat32.vol")) {
    std::printf("making sample files in %s ...\n", samples.c_str());
    std::fflush(stdout);
    const std::string cmd = "sh " + Quote(BRONTALIX_DEEP_SCAN_SAMPLES_SCRIPT) + " " + Quote(samples.string());
    if (std::system(cmd.c_str()) != 0) return false;
  }
  std::vector<Sample> volumes;
  const std::vector<Sample> files = LoadSamples(samples, &volumes);
  if (files.empty()) return false;

  std::printf("making %s (1 GiB) ...\n", path.c_str());
  std::fflush(stdout);
  std::mt19937_64 rng(0xdee9'5ca9'0000'0001ull);
  std::vector<uint8_t> data(kImageBytes);
  // The volumes at fixed places, the rest in stretches of 1 to 8 MiB: 35 %
  // random, 15 % zeros, 20 % text, 30 % files laid end to end, each from a
  // sector boundary (the slack after a file's end is random).
  std::vector<std::pair<uint64_t, uint64_t>> fixed;
  for (size_t i = 0; i < volumes.size(); ++i) {
    const uint64_t at = (uint64_t{256} << 20) + i * (uint64_t{384} << 20);
    if (at + volumes[i].bytes.size() > kImageBytes) break;
    std::memcpy(data.data() + at, volumes[i].bytes.data(), volumes[i].bytes.size());
    fixed.emplace_back(at, at + volumes[i].bytes.size());
  }
  std::map<std::string, int> placed;
  uint64_t pos = 0;
  while (pos < kImageBytes) {
    auto next = std::find_if(fixed.begin(), fixed.end(), [&](const auto& f) { return f.second > pos; });
    if (next != fixed.end() && next->first <= pos) {
      pos = next->second;
      continue;
    }
    const uint64_t limit = next != fixed.end() ? next->first : kImageBytes;
    const uint64_t len = std::min<uint64_t>(((rng() % 8) + 1) << 20, limit - pos);
    uint8_t* p = data.data() + pos;
    const unsigned kind = static_cast<unsigned>(rng() % 100);
    if (kind < 35) {
      FillRandom(rng, p, len);
    } else if (kind < 50) {
      // already zero
    } else if (kind < 70) {
      FillText(rng, p, len);
    } else {
      uint64_t at = 0;
      for (;;) {
        const Sample& s = files[rng() % files.size()];
        if (at + s.bytes.size() > len) break;
        std::memcpy(p + at, s.bytes.data(), s.bytes.size());
        ++placed[fs::path(s.name).extension().string()];
        const uint64_t end = at + s.bytes.size();
        at = (end + kSector - 1) / kSector * kSector;
        for (uint64_t k = end; k < at && k < len; ++k) p[k] = static_cast<uint8_t>(rng());
      }
      FillRandom(rng, p + at, len - at);
    }
    pos += len;
  }
  std::printf("placed files:");
  for (const auto& [ext, n] : placed) std::printf(" %s %d", ext.c_str(), n);
  std::printf("\n");

  const std::string tmp = path + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) return false;
  }
  fs::rename(tmp, path);
  return true;
}

bool EnsureImage(const std::string& path) {
  std::error_code ec;
  if (fs::file_size(path, ec) == kImageBytes && !ec) {
    std::printf("reusing image %s\n", path.c_str());
    return true;
  }
  fs::create_directories(fs::path(path).parent_path(), ec);
  return MakeImage(path);
}

// ---- our deep scan ---------------------------------------------------------

struct ScanRun {
  double seconds = 0;
  double cpuSeconds = 0;
  long peakKb = 0;   // VmHWM during the scan
  long startKb = 0;  // resident set before it
  size_t hits = 0;
  size_t hitBytes = 0;
  size_t candidates = 0;
  std::map<int, int> hitsByType;
};

// Every scanner, every file type.
const ScanOptions& EveryType() {
  static const ScanOptions options = [] {
    ScanOptions o;
    o.selectedTypes = signature::FileTypeCatalogue::Get().AllTypes();
    return o;
  }();
  return options;
}

bool RunDeepScan(const std::string& image, ScanRun* run) {
  ResetPeak();
  run->startKb = StatusKb("VmRSS");
  const double cpu0 = CpuSeconds();
  const auto t0 = Clock::now();
  {
    // Opened as `brontalix-cli deep-scan --whole-disk IMAGE` opens it, and
    // scanned as the core's deep scan does: every scanner, one result set.
    core::ChosenVolume volume;
    std::string error;
    if (!core::ResolveWholeDisk(image, volume, error)) return false;
    signature::CRawFileResultSet hits;
    ScannerList scanners;
    CreateScanners(EveryType(), scanners);
    for (auto& s : scanners) s->SetResultSet(&hits);
    PartitionInfoList candidates;
    RunScan(volume.device.get(), scanners, nullptr, candidates, {}, EveryType());
    run->seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    run->cpuSeconds = CpuSeconds() - cpu0;
    run->peakKb = StatusKb("VmHWM");
    run->hits = hits.Count();
    run->hitBytes = hits.MemoryBytes();
    run->candidates = candidates.size();
    auto it = hits.CreateIterator();
    for (it->First(); !it->IsDone(); it->Next()) ++run->hitsByType[it->CurrentItem()->typeCode];
  }
  return true;
}

// ---- the same results either way ---------------------------------------------

// What a pass found, as text: every hit (start, size, type) and every
// candidate's main fields.
std::string Findings(const signature::CRawFileResultSet& hits, const PartitionInfoList& candidates) {
  std::string out;
  auto it = hits.CreateIterator();
  for (it->First(); !it->IsDone(); it->Next()) {
    const signature::CRawFileInfo& h = *it->CurrentItem();
    out += "hit " + std::to_string(h.startSector) + " " + std::to_string(h.size) + " " + std::to_string(h.typeCode) +
           "\n";
  }
  for (const auto& c : candidates) {
    out += "candidate " + std::to_string(c->GetKind()) + " " + std::to_string(c->fileSystemType) + " " +
           std::to_string(c->partitionStartSector) + " " + std::to_string(c->dataStartSector) + " " +
           std::to_string(c->sectorsPerCluster) + " " + std::to_string(c->totalSectors) + " " +
           std::to_string(c->structureScore) + " " + std::to_string(c->filesMatchCount) + " " +
           std::to_string(c->folderMatchVotes) + "\n";
  }
  return out;
}

// The driver's pass (blocks handed over in place) against the scanners
// reading every block themselves from the plain device, block by block.
int Verify(const std::string& image) {
  std::string held, read;
  {
    CVolumeDevice device(image);
    if (!device.IsOpen()) return 1;
    signature::CRawFileResultSet hits;
    ScannerList scanners;
    CreateScanners(EveryType(), scanners);
    for (auto& s : scanners) s->SetResultSet(&hits);
    PartitionInfoList candidates;
    RunScan(&device, scanners, nullptr, candidates, {}, EveryType());
    held = Findings(hits, candidates);
  }
  {
    CVolumeDevice device(image);
    signature::CRawFileResultSet hits;
    ScannerList scanners;
    CreateScanners(EveryType(), scanners);
    ScanProgress progress;
    for (auto& s : scanners) {
      s->SetResultSet(&hits);
      s->SetDevice(&device);
      s->SetReadSize(kScanBlockSectors);
      s->BeginSearch(EveryType());
    }
    const uint64_t n = device.GetSectorCount();
    for (uint64_t at = 0; at < n; at += kScanBlockSectors)
      for (auto& s : scanners) s->SearchSectors(at, std::min(kScanBlockSectors, n - at), &progress);
    PartitionInfoList candidates;
    for (auto& s : scanners) s->EndSearch();
    for (auto& s : scanners) s->CollectResults(candidates);
    read = Findings(hits, candidates);
  }
  std::printf("held blocks: %zu bytes of findings; read blocks: %zu bytes; %s\n", held.size(), read.size(),
              held == read ? "the same" : "DIFFERENT");
  return held == read ? 0 : 1;
}

// ---- carving, both sides writing ------------------------------------------

struct CarveRun {
  double seconds = -1;  // negative: the run failed, no figure
  int files = 0;
  uint64_t bytes = 0;
  uint64_t coveredSectors = 0;  // PhotoRec: recovered files' sectors plus "unknown data"
};

// The files under `dir` and their bytes; the logs and PhotoRec's report of
// its run are not carved files.
void CountWritten(const fs::path& dir, CarveRun* run) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path().extension() == ".log" || it->path().filename() == "report.xml") continue;
    ++run->files;
    run->bytes += it->file_size(ec);
  }
}

// Each side writes into an empty folder, and what it wrote is flushed and
// removed before the next run, so neither pays for the other's writeback.
void ClearWork(const fs::path& work) {
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work, ec);
  ::sync();
}

// `brontalix-cli recover --deep --signature-only` of the whole image: every
// catalogue type, every file found written.
CarveRun RunOurCarving(const std::string& image, const fs::path& work) {
  CarveRun run;
  ClearWork(work);
  const double s =
      bench::TimeCommand(Quote(BRONTALIX_CLI) + " recover " + Quote(image) +
                         " --whole-disk --deep --signature-only --types all --to " + Quote((work / "out").string()));
  if (s < 0) return run;
  CountWritten(work / "out", &run);
  run.seconds = s;
  return run;
}

// PhotoRec's whole-space search over every file type of the image, every
// file it carves written; its log must show that it looked at every sector:
// the sectors of the files it recovered and the ones it calls unknown data
// add up to the image.
CarveRun RunPhotoRec(const std::string& image, const fs::path& work) {
  CarveRun run;
  ClearWork(work);
  const std::string cmd = "cd " + Quote(work.string()) + " && photorec /log /d " + Quote((work / "recup").string()) +
                          " /cmd " + Quote(fs::absolute(image).string()) +
                          " partition_none,options,paranoid,fileopt,everything,enable,wholespace,search";
  const double seconds = bench::TimeCommand(cmd);
  if (seconds < 0) return run;

  std::ifstream log(work / "photorec.log");
  std::string line;
  const std::regex range(R"((\d+)-(\d+))");
  const std::regex unknown(R"((\d+) sectors contain(s)? unknown data)");
  while (std::getline(log, line)) {
    std::smatch m;
    if (std::regex_search(line, m, unknown)) run.coveredSectors += std::stoull(m[1]);
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.find("/recup") == std::string::npos) continue;
    const std::string ranges = line.substr(tab);
    for (std::sregex_iterator i(ranges.begin(), ranges.end(), range), e; i != e; ++i)
      run.coveredSectors += std::stoull((*i)[2]) - std::stoull((*i)[1]) + 1;
  }
  CountWritten(work, &run);
  run.seconds = seconds;
  return run;
}

// ---- memory per hit ----------------------------------------------------------

int RunHitsMode(uint64_t hitCount, uint64_t treeCount) {
  const auto& catalogue = signature::FileTypeCatalogue::Get();
  std::vector<int> types;
  for (int t : catalogue.AllTypes())
    if (t > 0 && t < signature::kTypeCodeSlots) types.push_back(t);
  std::printf("load average: %s\n", LoadAverage().c_str());

  {
    ResetPeak();
    const long before = StatusKb("VmRSS");
    auto set = std::make_unique<signature::CRawFileResultSet>();
    signature::CRawFileInfo hit;
    // One file every 64 sectors (32 KiB): 10 million hits are a disk of 320 GB
    // of small files, or several terabytes of photos between other data.
    const auto t0 = Clock::now();
    for (uint64_t i = 0; i < hitCount; ++i) {
      hit.startSector = i * 64;
      hit.size = 3 * 1024 * 1024 + (i % 4096) * 512;
      hit.typeCode = types[i % types.size()];
      hit.analyserTypeCode = hit.typeCode;
      if (set->Find(hit.startSector) == nullptr) set->Insert(hit);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const long peak = StatusKb("VmHWM");
    std::printf("%llu hits inserted in %.2f s\n", static_cast<unsigned long long>(set->Count()), seconds);
    std::printf("result set: %zu bytes held, %.1f bytes per hit\n", set->MemoryBytes(),
                static_cast<double>(set->MemoryBytes()) / static_cast<double>(std::max<size_t>(set->Count(), 1)));
    std::printf("peak resident set %.1f MB (%.1f MB before), %.1f bytes per hit measured\n", peak / 1024.0,
                before / 1024.0, (peak - before) * 1024.0 / static_cast<double>(std::max<uint64_t>(hitCount, 1)));
  }

  if (treeCount == 0) return 0;
  auto set = std::make_unique<signature::CRawFileResultSet>();
  set->SetShownTypes(EveryType().selectedTypes);
  signature::CRawFileInfo hit;
  for (uint64_t i = 0; i < treeCount; ++i) {
    hit.startSector = i * 64;
    hit.size = 3 * 1024 * 1024 + (i % 4096) * 512;
    hit.typeCode = types[i % types.size()];
    hit.analyserTypeCode = hit.typeCode;
    set->Insert(hit);
  }
  ResetPeak();
  const long before = StatusKb("VmRSS");
  const auto t0 = Clock::now();
  CFileNode* root = set->BuildRawFilesBranch(nullptr, nullptr, nullptr, nullptr, nullptr);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const long after = StatusKb("VmRSS");
  const long peak = StatusKb("VmHWM");
  uint64_t files = 0, folders = 0;
  std::vector<CFileNode*> stack;
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    CFileNode* n = stack.back();
    stack.pop_back();
    for (CFileNode* k = n->FirstChild(); k; k = k->NextSibling()) {
      (k->FirstChild() != nullptr ? folders : files) += 1;
      stack.push_back(k);
    }
  }
  std::printf("\"Raw Files\" tree over %llu hits: %llu files, %llu folders in %.2f s\n",
              static_cast<unsigned long long>(treeCount), static_cast<unsigned long long>(files),
              static_cast<unsigned long long>(folders), seconds);
  std::printf("tree: %.1f MB resident after the build, %.1f MB peak; %.0f bytes per shown file (node, record, name)\n",
              (after - before) / 1024.0, (peak - before) / 1024.0,
              (after - before) * 1024.0 / static_cast<double>(std::max<uint64_t>(files, 1)));
  std::printf("a shown file costs its %zu-byte hit plus the tree's share above\n", sizeof(signature::CRawFileInfo));
  DeleteTree(root);
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string image = BRONTALIX_BENCH_DEEP_SCAN_IMAGE;
  uint64_t hitCount = 0, treeCount = 1000000;
  int rounds = 3;
  bool photorec = true, verify = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--hits" && i + 1 < argc) {
      hitCount = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--tree" && i + 1 < argc) {
      treeCount = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--no-photorec") {
      photorec = false;
    } else if (a == "--verify") {
      verify = true;
    } else if (!a.empty() && a[0] != '-') {
      image = a;
    } else {
      std::fprintf(stderr,
                   "usage: bench_deep_scan [image] [--rounds R] [--no-photorec] [--verify]\n"
                   "       bench_deep_scan --hits N [--tree M]\n");
      return 2;
    }
  }
  core::RegisterFileSystems();
  if (hitCount > 0) return RunHitsMode(hitCount, treeCount);

  if (!EnsureImage(image)) {
    std::printf("could not make the image (needs ImageMagick, sox, mkfs.fat, mkntfs)\n");
    return 0;
  }
  if (verify) return Verify(image);
  // Warm the page cache for both sides.
  if (std::system(("cat " + Quote(image) + " >/dev/null").c_str()) != 0) return 0;

  const bool havePhotoRec = photorec && std::system("command -v photorec >/dev/null 2>&1") == 0;
  const fs::path work = fs::path(image).parent_path() / "carving-work";
  std::vector<double> ours, oursCpu, carving, theirs;
  ScanRun last;
  CarveRun lastOurs, lastTheirs;
  long peakKb = 0;
  auto mbs = [](double seconds) { return static_cast<double>(kImageBytes) / 1e6 / seconds; };
  for (int r = 0; r < rounds; ++r) {
    const std::string load = LoadAverage();
    ScanRun run;
    if (!RunDeepScan(image, &run)) {
      std::printf("cannot open %s\n", image.c_str());
      return 1;
    }
    ours.push_back(mbs(run.seconds));
    oursCpu.push_back(static_cast<double>(kImageBytes) / 1e6 / run.cpuSeconds);
    peakKb = std::max(peakKb, run.peakKb - run.startKb);
    std::printf("round %d (load %s): pass alone %7.1f MB/s (%.2f s, %.2f s processor)", r + 1, load.c_str(),
                ours.back(), run.seconds, run.cpuSeconds);
    if (havePhotoRec) {
      // The two carving runs back to back, in turns, so that neither
      // always runs on the machine the other has just warmed.
      CarveRun us, them;
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn + r) % 2 == 0)
          us = RunOurCarving(image, work);
        else
          them = RunPhotoRec(image, work);
      }
      if (us.seconds < 0) {
        std::printf("   recover failed");
      } else {
        carving.push_back(mbs(us.seconds));
        std::printf("   recover %7.1f MB/s (%.2f s)", carving.back(), us.seconds);
        lastOurs = us;
      }
      if (them.seconds < 0) {
        std::printf("   PhotoRec failed");
      } else {
        theirs.push_back(mbs(them.seconds));
        std::printf("   PhotoRec %7.1f MB/s (%.2f s)", theirs.back(), them.seconds);
        lastTheirs = them;
      }
    }
    std::printf("\n");
    std::fflush(stdout);
    last = std::move(run);
  }
  std::error_code ec;
  fs::remove_all(work, ec);

  std::printf("\nimage %s: %llu bytes\n", image.c_str(), static_cast<unsigned long long>(kImageBytes));
  std::printf("\nthe pass alone, inside this process (every scanner, every type, nothing written):\n");
  std::printf("  hits %zu (", last.hits);
  const auto& catalogue = signature::FileTypeCatalogue::Get();
  bool first = true;
  for (const auto& [type, n] : last.hitsByType) {
    std::printf("%s%s %d", first ? "" : ", ", catalogue.Extension(type).c_str(), n);
    first = false;
  }
  std::printf("), file-system candidates %zu\n", last.candidates);
  std::printf("  best %7.1f MB/s, median %7.1f MB/s; per processor second %7.1f MB/s (median)\n",
              *std::max_element(ours.begin(), ours.end()), Median(ours), Median(oursCpu));
  std::printf("  peak memory of the scan: %.1f MB above the %.1f MB before it (hits: %.2f MB)\n", peakKb / 1024.0,
              last.startKb / 1024.0, static_cast<double>(last.hitBytes) / 1e6);
  if (!havePhotoRec) {
    if (photorec) std::printf("PhotoRec not available (Debian package testdisk): no carving comparison\n");
    return 0;
  }
  std::printf("\ncarving, each a process that reads every sector and writes every file it carves:\n");
  if (carving.empty()) {
    std::printf("  brontalix-cli recover --whole-disk --deep --signature-only --types all: failed, no figure\n");
  } else {
    std::printf(
        "  brontalix-cli recover --whole-disk --deep --signature-only --types all: best %7.1f MB/s, median "
        "%7.1f MB/s (%d of %zu rounds; %d files, %.1f MB written)\n",
        *std::max_element(carving.begin(), carving.end()), Median(carving), static_cast<int>(carving.size()),
        static_cast<size_t>(rounds), lastOurs.files, static_cast<double>(lastOurs.bytes) / 1e6);
  }
  if (theirs.empty()) {
    std::printf("  PhotoRec, every type, whole space: failed, no figure\n");
  } else {
    std::printf(
        "  PhotoRec, every type, whole space: best %7.1f MB/s, median %7.1f MB/s (%d of %zu rounds; %d "
        "files, %.1f MB written; its log covers %llu of %llu sectors)\n",
        *std::max_element(theirs.begin(), theirs.end()), Median(theirs), static_cast<int>(theirs.size()),
        static_cast<size_t>(rounds), lastTheirs.files, static_cast<double>(lastTheirs.bytes) / 1e6,
        static_cast<unsigned long long>(lastTheirs.coveredSectors),
        static_cast<unsigned long long>(kImageBytes / kSector));
  }
  if (!carving.empty() && !theirs.empty())
    std::printf("  ratio recover/PhotoRec: %.2f (median MB/s; above 1: ours is faster)\n",
                Median(carving) / Median(theirs));
  return 0;
}
