// Progress display and Ctrl-C for the command line.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "model/callbacks.h"

namespace cli {

// Set by Ctrl-C; every callback answers "cancelled" from then on.
extern std::atomic<bool> g_cancelled;
void InstallInterruptHandler();

// One status line on standard error, redrawn at most every `interval`, and
// only when standard error is a terminal.
class StatusLine {
 public:
  StatusLine();
  ~StatusLine();
  void Show(const std::string& text, bool force = false);
  void Clear();

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// Tree building: caption, percentage and elapsed time. The steps come from
// the reading worker, the redraws from the pumping thread.
class BuildProgress : public IDIRBuildCallback {
 public:
  int BeginStep(std::string_view caption, int64_t total) override;
  int StepForward(int64_t n) override;
  int SetPosition(int64_t position) override;
  int Finish() override;
  int Poll() override;
  int IsCancelled() override { return g_cancelled.load() ? 1 : 0; }
  void Redraw(bool force = false);
  void Done() { line_.Clear(); }

 private:
  StatusLine line_;  // the pumping thread's alone
  std::mutex lock_;  // guards the step: caption, total and start
  std::string caption_;
  int64_t total_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::atomic<int64_t> position_{0};
};

// A deep scan's pass: blocks done, elapsed time and an estimate of the time
// left. The blocks come from the pass's worker, the redraws from the pumping
// thread.
class ScanProgressLine : public IIntelligentSearchCallback {
 public:
  void ReportBlock(uint64_t block) override { done_ = block + 1; }
  void SetRange(uint64_t first, uint64_t end) override;
  int IsCancelled() override { return g_cancelled.load() ? 1 : 0; }
  void GetScanProgress(ScanProgress* out) override;
  void SetScanProgress(const ScanProgress& progress) override;
  void Redraw(bool force = false);
  void Done() { line_.Clear(); }

 private:
  StatusLine line_;  // the pumping thread's alone
  std::mutex lock_;  // guards the record, the range and the start
  ScanProgress record_{};
  uint64_t first_ = 0, end_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::atomic<uint64_t> done_{0};
};

// Saving: files and bytes done, with an estimate of the time left. The
// counts come from the saving worker, the redraws from the pumping thread.
class SaveProgress : public IFileRecoverCallback {
 public:
  int BeginRecovery(uint32_t fileCount, uint64_t totalBytes) override;
  int FilesDone(uint32_t n) override;
  int BytesDone(uint64_t n) override;
  int BytesUndone(uint64_t n) override;
  int CurrentFile(std::u16string_view name) override;
  int Poll() override;
  void Redraw(bool force = false);
  void Done() { line_.Clear(); }

  uint64_t Attempted() const { return attempted_.load(); }
  uint64_t Saved() const { return saved_.load(); }
  uint64_t Bytes() const { return bytes_.load(); }
  // After a cancel: the file being written when it came was removed by the
  // save; it was neither saved nor did it fail, so it leaves the counts.
  void ForgetFileCutShort();
  // The file begun last was never reported saved: it failed, the save
  // removed what was written of it, and its bytes leave the total saved.
  // Called as the next file begins, and once after the save.
  void DropUnsavedFile();

 private:
  int Answer() const { return g_cancelled.load() ? -1 : 0; }
  StatusLine line_;  // the pumping thread's alone
  std::atomic<uint64_t> attempted_{0}, saved_{0}, bytes_{0};
  // The file begun last has not been reported saved, and its bytes so far.
  std::atomic<bool> fileOpen_{false};
  std::atomic<uint64_t> fileBytes_{0};
  std::mutex lock_;  // guards the totals and the start
  uint32_t totalFiles_ = 0;
  uint64_t totalBytes_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace cli
