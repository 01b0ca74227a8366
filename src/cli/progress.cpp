/*
 * Progress display and cancellation for the command line. A SIGINT or SIGTERM handler sets the
 * shared g_cancelled flag, and the BuildProgress callbacks answer -1 through Poll once it is set.
 * StatusLine redraws one stderr line in place, only when stderr is a terminal, and skips redraws
 * within half a second of the last unless forced. BuildProgress, ScanProgressLine and SaveProgress
 * keep atomic counters that callbacks update without the lock, while captions, totals and start
 * times sit under lock_. Each one's Redraw turns these into a line through its StatusLine.
 * BeginStep, SetRange or BeginRecovery sets the total and start time that later redraws measure
 * against.
 */
#include "cli/progress.h"

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "common/format.h"
#include "platform/system.h"

namespace cli {

std::atomic<bool> g_cancelled{false};

namespace {

// The handler does nothing but store to the atomic flag.
extern "C" void OnInterrupt(int) { g_cancelled.store(true); }

std::string Elapsed(std::chrono::steady_clock::time_point since) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since).count();
  // Hours are not wrapped at 24: 3725 s gives "01:02:05", 360000 s gives "100:00:00".
  return StrPrintf("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                   static_cast<long long>(s % 60));
}

}  // namespace

void InstallInterruptHandler() {
  // Replaces the default ending of the process; work stops only where a callback returns -1.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

// When stderr is not a terminal, Show and Clear print nothing, so redirected output holds no
// control sequences.
StatusLine::StatusLine() : enabled_(platform::StderrIsTerminal()) {}
// Clearing on destruction lets the next output start on an empty line.
StatusLine::~StatusLine() { Clear(); }

void StatusLine::Show(const std::string& text, bool force) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  // The first call draws regardless, since shown_ starts false; after that, unforced calls within
  // 500 ms are dropped.
  if (!force && shown_ && now - last_ < std::chrono::milliseconds(500)) return;
  last_ = now;
  // Carriage return and erase-to-end-of-line, then the text with no newline, so the next Show
  // overwrites it.
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void StatusLine::Clear() {
  if (enabled_ && shown_) std::fprintf(stderr, "\r\033[K");
  // After Clear the next Show draws at once, whatever the throttle.
  shown_ = false;
}

// --- BuildProgress ---

int BuildProgress::BeginStep(std::string_view caption, int64_t total) {
  {
    std::lock_guard<std::mutex> g(lock_);
    caption_ = std::string(caption);
    total_ = total;
    started_ = std::chrono::steady_clock::now();
  }
  // position_ is atomic, so it is reset outside the lock; StepForward and SetPosition update it
  // likewise.
  position_ = 0;
  return Poll();
}

int BuildProgress::StepForward(int64_t n) {
  position_ += n;
  return Poll();
}

int BuildProgress::SetPosition(int64_t position) {
  position_ = position;
  return Poll();
}

int BuildProgress::Finish() {
  std::lock_guard<std::mutex> g(lock_);
  // Setting position to total makes the next Redraw show 100%.
  position_ = total_;
  return Poll();
}

int BuildProgress::Poll() { return g_cancelled.load() ? -1 : 0; }

void BuildProgress::Redraw(bool force) {
  std::string text;
  {
    std::lock_guard<std::mutex> g(lock_);
    const int64_t pos = position_.load();
    // Clamped so overshoot still reads 100: pos 150 of total 100 gives 100; a total of 0 gives 0.
    const int pct = total_ > 0 ? static_cast<int>(std::clamp<int64_t>(pos * 100 / total_, 0, 100)) : 0;
    text = StrPrintf("%s %3d%%  %s", caption_.c_str(), pct, Elapsed(started_).c_str());
  }
  line_.Show(text, force);
}

// --- ScanProgressLine ---

void ScanProgressLine::SetRange(uint64_t first, uint64_t end) {
  std::lock_guard<std::mutex> g(lock_);
  first_ = first;
  end_ = end;
  started_ = std::chrono::steady_clock::now();
}

void ScanProgressLine::GetScanProgress(ScanProgress* out) {
  std::lock_guard<std::mutex> g(lock_);
  *out = record_;
}

void ScanProgressLine::SetScanProgress(const ScanProgress& progress) {
  std::lock_guard<std::mutex> g(lock_);
  record_ = progress;
}

void ScanProgressLine::Redraw(bool force) {
  std::unique_lock<std::mutex> g(lock_);
  // An empty or reversed range gives total 0, and done is clamped to it below.
  const uint64_t total = end_ > first_ ? end_ - first_ : 0;
  const auto started = started_;
  g.unlock();
  const uint64_t done = std::min(done_.load(), total);
  const int pct = total > 0 ? static_cast<int>(done * 100 / total) : 0;
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::string eta = "  estimating...";
  if (done > 0 && done < total && secs > 1) {
    // Linear extrapolation: 25 of 100 units done in 60 s leaves 60 * 75 / 25 = 180 s; a finished
    // scan shows no estimate.
    const double left = secs * static_cast<double>(total - done) / static_cast<double>(done);
    eta = StrPrintf("  about %.0f s left", left);
  } else if (done >= total && total > 0) {
    eta.clear();
  }
  line_.Show(StrPrintf("deep scan %3d%%  %s%s", pct, Elapsed(started).c_str(), eta.c_str()), force);
}

// --- SaveProgress ---

int SaveProgress::BeginRecovery(uint32_t fileCount, uint64_t totalBytes) {
  std::lock_guard<std::mutex> g(lock_);
  totalFiles_ = fileCount;
  totalBytes_ = totalBytes;
  started_ = std::chrono::steady_clock::now();
  return Answer();
}

int SaveProgress::FilesDone(uint32_t n) {
  saved_ += n;
  fileOpen_ = false;
  return Answer();
}

int SaveProgress::BytesDone(uint64_t n) {
  bytes_ += n;
  fileBytes_ += n;
  return Answer();
}

int SaveProgress::BytesUndone(uint64_t n) {
  // Subtracts at most what is counted, so bytes_ cannot wrap below zero.
  bytes_ -= std::min<uint64_t>(n, bytes_.load());
  return Answer();
}

int SaveProgress::CurrentFile(std::u16string_view) {
  // Bytes of a previous file that never reached FilesDone are taken back before the new file
  // counts.
  DropUnsavedFile();
  ++attempted_;
  fileOpen_ = true;
  fileBytes_ = 0;
  return Answer();
}

void SaveProgress::DropUnsavedFile() {
  // exchange clears the open mark as it reads it, so one file's bytes are taken back at most once.
  if (!fileOpen_.exchange(false)) return;
  bytes_ -= std::min<uint64_t>(fileBytes_.load(), bytes_.load());
}

void SaveProgress::ForgetFileCutShort() {
  if (!fileOpen_.load()) return;
  // When a file is open, both its attempt and its bytes are undone.
  --attempted_;
  DropUnsavedFile();
}

int SaveProgress::Poll() { return Answer(); }

void SaveProgress::Redraw(bool force) {
  std::unique_lock<std::mutex> g(lock_);
  const uint32_t totalFiles = totalFiles_;
  const uint64_t totalBytes = totalBytes_;
  const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  g.unlock();
  uint64_t done = bytes_.load();
  std::string eta;
  if (totalBytes > done && done > 0 && secs > 1) {
    // Uses the average rate so far: 30 MB of 90 MB in 10 s is 3 MB/s, leaving 60 / 3 = 20 s.
    double left = static_cast<double>(totalBytes - done) / (static_cast<double>(done) / secs);
    eta = StrPrintf("  about %.0f s left", left);
  }
  line_.Show(StrPrintf("saving: %llu of %u files, %s of %s%s", static_cast<unsigned long long>(saved_.load()),
                       totalFiles, FormatSizeText(done).c_str(), FormatSizeText(totalBytes).c_str(),
                       eta.c_str()),
             force);
}

}  // namespace cli
