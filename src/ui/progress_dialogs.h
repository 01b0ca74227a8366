// The progress dialogs of long work: "Building directory tree" behind every
// tree build and volume read, "Full Scan" behind a deep scan's pass, and the
// loading dialog of the first volume listing.
//
// The core's work runs on its worker thread and calls the dialog's callback
// operations there; the dialog's pump runs on the user-interface thread,
// takes the latest values (under a lock) into the widgets and lets Qt
// process its events, so the window repaints and Cancel can be clicked.
// While a dialog runs, the pages of the main window and the program's other
// windows are disabled (not the main window itself, which would take its
// child dialog with it); the main window's close button is the dialog's
// Cancel, and minimising the main window takes the dialog down with it.
#pragma once

#include <QDialog>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "model/callbacks.h"
#include "model/worker.h"

namespace ui {

// How a dialog asks its Yes/No question: ui::AskYesNo unless replaced (tests
// answer without a box); true for Yes.
using AskFunction = std::function<bool(QWidget* parent, const QString& title, const QString& text)>;

// "Building directory tree": a progress bar, the caption line, "Elapsed
// Time:" and "Remaining Time:" ("00:00:00" at first), and Cancel, which asks
// "Abort building?" (Yes/No); Yes marks the callback cancelled (every
// progress operation answers -1 from then on) and shows "Cancelling...".
class CBuildDirectoryDlg : public QDialog, public IDIRBuildCallback {
  Q_OBJECT

 public:
  explicit CBuildDirectoryDlg(QWidget* owner);
  ~CBuildDirectoryDlg() override;

  // Shows the dialog and disables the pages of the owner's window (an owner
  // outside any page stack: the owner itself, unless the dialog is its
  // child); End closes the dialog and enables them again (also done by the
  // destructor).
  void Begin();
  void End();
  // The pump to hand to the core's operation along with this callback.
  MessagePump Pump();
  bool Cancelled() const;
  // The question Cancel asks ("Abort building?") goes through `ask`.
  void SetAsk(AskFunction ask);
  // What the Cancel button does: asks, and on Yes cancels.
  void OnCancel();
  // Fills the dialog with a build halfway through (a caption, the bar at
  // 42 %, 00:01:23 elapsed, 00:01:55 left), for screenshots.
  void ShowSample();

  // IDIRBuildCallback, called on the worker.
  int BeginStep(std::string_view caption, int64_t total) override;
  int StepForward(int64_t n) override;
  int SetPosition(int64_t position) override;
  int Finish() override;
  int Poll() override;
  int64_t GetStepTotal() override;
  int64_t SetStepTotal(int64_t n) override;
  int IsCancelled() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// "Full Scan": a progress bar, "Elapsed Time:" and "Estimated Time Left:"
// ("00:00:00" at first) and "&Cancel", behind a deep scan's pass.
class CFullScanDlg : public QDialog, public IIntelligentSearchCallback {
  Q_OBJECT

 public:
  explicit CFullScanDlg(QWidget* owner);
  ~CFullScanDlg() override;

  void Begin();
  void End();
  MessagePump Pump();
  bool Cancelled() const;
  // The bar's range divisor for a pass of n blocks: 1 up to 1000 blocks,
  // else the smallest power of ten that brings n down to 1000 or below.
  static uint64_t RangeDivisor(uint64_t blocks);
  // The question Cancel asks (text 185, caption 186) goes through `ask`.
  void SetAsk(AskFunction ask);
  // What the Cancel button does: asks, and on Yes cancels.
  void OnCancel();
  // Fills the dialog with a pass 37 % through (0:4:12 elapsed, an estimate
  // of 0:7:9 left), for screenshots.
  void ShowSample();

  // IIntelligentSearchCallback, called on the pass's worker.
  void ReportBlock(uint64_t block) override;
  void SetRange(uint64_t first, uint64_t end) override;
  int IsCancelled() override;
  void GetScanProgress(ScanProgress* out) override;
  void SetScanProgress(const ScanProgress& progress) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs `job` on a thread of its own behind the modal loading dialog
// ("Loading drives ... \n Please wait for 1 minitues."), which stays hidden
// for its first 3 s, so a quick listing never shows it; its close button is
// disabled. Returns when the job has returned.
void RunBehindLoadingDialog(QWidget* owner, const std::function<void()>& job);

// How long the loading dialog stays hidden (3 s); tests shorten it.
std::chrono::milliseconds LoadingDialogDelay();
void SetLoadingDialogDelay(std::chrono::milliseconds delay);

// The loading dialog as RunBehindLoadingDialog shows it, not yet shown and
// running nothing, for screenshots; the caller owns it.
std::unique_ptr<QDialog> MakeLoadingDialog(QWidget* owner);

}  // namespace ui
