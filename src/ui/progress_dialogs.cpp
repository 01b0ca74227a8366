#include "ui/progress_dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "diag/log.h"
#include "ui/base_page.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/rec_mode_controller.h"
#include "ui/texts.h"
#include "ui/ui_text.h"

namespace ui {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDialogWidth = 420;
constexpr int kBuildBarRange = 1000;  // the build bar shows the fraction done in tenths of a percent
constexpr std::chrono::milliseconds kClockTick{1000};
constexpr std::chrono::milliseconds kScanRefresh{300};

// A title bar without a close button: the work behind the dialog ends it, or
// Cancel asks first.
constexpr Qt::WindowFlags kNoCloseButton = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

std::atomic<int64_t> g_loadingDelayMs{3000};

// "h:mm:ss" ("0:04:12"): minutes and seconds always take two digits, as on
// any clock; `padded` gives the hours two as well ("00:04:12").
QString ClockText(int64_t seconds, bool padded) {
  seconds = std::clamp<int64_t>(seconds, 0, int64_t{std::numeric_limits<int>::max()});
  const int h = static_cast<int>(seconds / 3600), m = static_cast<int>(seconds / 60 % 60),
            s = static_cast<int>(seconds % 60);
  return QString::asprintf(padded ? "%02d:%02d:%02d" : "%d:%02d:%02d", h, m, s);
}

int64_t SecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
}

// The time still to go when `done` of `total` took `elapsed`, assuming the
// rest goes at the same pace; 0 while nothing is done (no pace known yet)
// and once everything is.
int64_t RemainingSeconds(Clock::duration elapsed, double done, double total) {
  if (done <= 0 || total <= 0 || done >= total) return 0;
  const double seconds = std::chrono::duration<double>(elapsed).count() * (total - done) / done;
  return static_cast<int64_t>(std::min(seconds, double(std::numeric_limits<int>::max())));
}

bool IsSelfOrAncestorOf(const QWidget* widget, const QWidget* of) {
  for (const QWidget* w = of; w; w = w->parentWidget())
    if (w == widget) return true;
  return false;
}

// While a progress dialog runs, no second operation may be started from the
// window behind it. The dialog is a child window of the main window, and Qt
// disables child windows together with their parent, so disabling the main
// window itself would grey out the dialog and its Cancel button too. The
// pages of the page stack are disabled instead: they fill the main window's
// client area and the dialog is not one of their children. Every other
// window of the program is disabled as well. The dialog is not modal in Qt's
// sense: Qt drops a modal-blocked window's close request before anyone sees
// it, and the main window's title-bar buttons must still reach the dialog
// (MainWindowWatch).
class PageAreaLock {
 public:
  ~PageAreaLock() { Unlock(); }

  void Lock(QWidget* owner, const QWidget* dialog) {
    Unlock();
    std::vector<QWidget*> targets;
    for (QWidget* w = owner; w && targets.empty(); w = w->parentWidget()) {
      if (auto* page = qobject_cast<CBasePage*>(w); page && page->Controller()) {
        targets.assign(page->Controller()->Pages().begin(), page->Controller()->Pages().end());
      } else if (auto* frame = qobject_cast<CUndeleteMainFrame*>(w)) {
        targets.assign(frame->Controller().Pages().begin(), frame->Controller().Pages().end());
      }
    }
    // An owner outside any page stack (a test's bare widget) is disabled itself.
    if (targets.empty() && owner) targets.push_back(owner);
    const QWidget* main = owner ? owner->window() : nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != main && w->isVisible()) targets.push_back(w);
    for (QWidget* w : targets) {
      if (!w->isEnabled() || IsSelfOrAncestorOf(w, dialog)) continue;
      w->setEnabled(false);
      disabled_.emplace_back(w);
    }
  }

  // Enables only what Lock disabled, so a page that was disabled for its
  // own reasons stays so.
  void Unlock() {
    for (const QPointer<QWidget>& w : disabled_)
      if (w) w->setEnabled(true);
    disabled_.clear();
  }

 private:
  std::vector<QPointer<QWidget>> disabled_;
};

// The main window's title-bar buttons while a progress dialog runs over it:
// closing the main window is the dialog's Cancel (which asks first), and
// minimising it takes the dialog down too, until the main window is restored.
class MainWindowWatch : public QObject {
 public:
  MainWindowWatch(QWidget* main, QDialog* dialog, std::function<void()> cancel)
      : main_(main), dialog_(dialog), cancel_(std::move(cancel)) {
    main_->installEventFilter(this);
  }
  ~MainWindowWatch() override {
    if (main_) main_->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != main_ || !dialog_) return false;
    if (event->type() == QEvent::Close) {
      event->ignore();
      // Posted, so that the close request has run its course before Cancel asks.
      QTimer::singleShot(0, dialog_, [cancel = cancel_] { cancel(); });
      return true;
    }
    if (event->type() == QEvent::WindowStateChange) {
      if (main_->windowState() & Qt::WindowMinimized) {
        hidden_ = dialog_->isVisible();
        if (hidden_) dialog_->hide();
      } else if (hidden_) {
        hidden_ = false;
        dialog_->show();
        dialog_->raise();
      }
    }
    return false;
  }

 private:
  QPointer<QWidget> main_;
  QPointer<QDialog> dialog_;
  std::function<void()> cancel_;
  bool hidden_ = false;
};

QWidget* DialogParent(QWidget* owner) { return owner ? owner->window() : nullptr; }

QLabel* ValueLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(QStringLiteral("00:00:00"), parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

// The caption line is one line of a fixed-width dialog: a longer caption
// (some translations) ends in "..." and shows whole in its tooltip.
void SetCaption(QLabel* label, const QString& text) {
  // The dialog's width is fixed, so the line's room is known before the
  // layout has placed the label (a sample filled in before showing).
  int width = label->contentsRect().width();
  if (const QWidget* dialog = label->parentWidget(); dialog && dialog->layout()) {
    const QMargins m = dialog->layout()->contentsMargins();
    width = dialog->width() - m.left() - m.right();
  }
  const QString shown = width > 0 ? label->fontMetrics().elidedText(text, Qt::ElideRight, width) : text;
  label->setText(shown);
  label->setToolTip(shown == text ? QString() : text);
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
  return a + b;
}

// What both progress dialogs keep while their work runs: the owner whose
// pages are locked, the one-second clock, the question Cancel asks, and the
// cancelled flag the worker reads.
struct RunState {
  QTimer clock;
  PageAreaLock lock;
  QWidget* owner = nullptr;
  AskFunction ask = AskYesNo;
  std::atomic<bool> cancelled{false};
  QPushButton* cancel = nullptr;
  std::unique_ptr<MainWindowWatch> watch;

  // Shows the dialog over locked windows, watches the main window's title
  // bar (`onCancel` is the dialog's Cancel) and starts the clock; false when
  // the clock could not be started.
  bool Begin(QDialog* dialog, std::function<void()> onCancel) {
    lock.Lock(owner, dialog);
    if (QWidget* main = owner ? owner->window() : nullptr; main && !IsSelfOrAncestorOf(dialog, main))
      watch = std::make_unique<MainWindowWatch>(main, dialog, std::move(onCancel));
    dialog->show();
    clock.start();
    return clock.isActive();
  }
  void End(QDialog* dialog) {
    clock.stop();
    watch.reset();
    if (dialog->isVisible()) dialog->hide();
    lock.Unlock();
  }
  // Cancel asks first; on Yes the work is marked cancelled and the button
  // disabled. False when nothing changed.
  bool Cancel(QWidget* dialog, const QString& title, const QString& question) {
    if (cancelled.load()) return false;
    if (!ask || !ask(dialog, title, question)) return false;
    cancelled.store(true);
    cancel->setEnabled(false);
    return true;
  }
};

// "Elapsed Time:" and a second time line, each with its value label.
QGridLayout* TimesGrid(QWidget* dialog, QLabel* elapsed, const QString& secondLabel, QLabel* second) {
  auto* times = new QGridLayout;
  times->addWidget(new QLabel(UiText("Elapsed Time:"), dialog), 0, 0);
  times->addWidget(elapsed, 0, 1);
  times->addWidget(new QLabel(secondLabel, dialog), 1, 0);
  times->addWidget(second, 1, 1);
  times->setColumnStretch(1, 1);
  return times;
}

QProgressBar* ProgressBar(QWidget* dialog, int range) {
  auto* bar = new QProgressBar(dialog);
  bar->setObjectName("progress");
  bar->setRange(0, range);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

}  // namespace

// ---- "Building directory tree" ---------------------------------------------

struct CBuildDirectoryDlg::State : RunState {
  QProgressBar* bar = nullptr;
  QLabel* caption = nullptr;
  QLabel* elapsed = nullptr;
  QLabel* remaining = nullptr;

  // Written by the worker, read by the pump and the clock.
  std::mutex m;
  std::string stepCaption;
  bool captionChanged = false;
  int64_t total = 0;
  int64_t position = 0;
  Clock::time_point stepStart = Clock::now();

  int Answer() const { return cancelled.load() ? -1 : 0; }
};

CBuildDirectoryDlg::CBuildDirectoryDlg(QWidget* owner)
    : QDialog(DialogParent(owner), kNoCloseButton), state_(std::make_unique<State>()) {
  State& s = *state_;
  s.owner = owner;
  setWindowTitle(UiText("Building directory tree"));
  s.caption = new QLabel(this);
  s.caption->setObjectName("caption");
  s.caption->setTextFormat(Qt::PlainText);
  s.bar = ProgressBar(this, kBuildBarRange);
  s.elapsed = ValueLabel(this, "elapsed");
  s.remaining = ValueLabel(this, "remaining");
  s.cancel = new QPushButton(UiText("Cancel"), this);
  s.cancel->setObjectName("cancel");

  QGridLayout* times = TimesGrid(this, s.elapsed, UiText("Remaining Time:"), s.remaining);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(s.cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(s.caption);
  layout->addWidget(s.bar);
  layout->addLayout(times);
  layout->addLayout(buttons);
  setFixedWidth(kDialogWidth);

  connect(s.cancel, &QPushButton::clicked, this, &CBuildDirectoryDlg::OnCancel);
  s.clock.setInterval(kClockTick);
  connect(&s.clock, &QTimer::timeout, this, [this] {
    State& st = *state_;
    Clock::time_point start;
    int64_t total, position;
    {
      std::lock_guard<std::mutex> g(st.m);
      start = st.stepStart;
      total = st.total;
      position = std::clamp<int64_t>(st.position, 0, std::max<int64_t>(st.total, 0));
    }
    st.elapsed->setText(ClockText(SecondsSince(start), true));
    st.remaining->setText(ClockText(RemainingSeconds(Clock::now() - start, double(position), double(total)), true));
  });
}

CBuildDirectoryDlg::~CBuildDirectoryDlg() { End(); }

void CBuildDirectoryDlg::Begin() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> g(s.m);
    s.stepStart = Clock::now();
  }
  s.Begin(this, [this] { OnCancel(); });
}

void CBuildDirectoryDlg::End() { state_->End(this); }

MessagePump CBuildDirectoryDlg::Pump() {
  return [this] {
    State& s = *state_;
    std::string caption;
    bool captionChanged;
    int64_t total, position;
    {
      std::lock_guard<std::mutex> g(s.m);
      captionChanged = s.captionChanged;
      s.captionChanged = false;
      if (captionChanged) caption = s.stepCaption;
      total = s.total;
      position = s.position;
    }
    // Once cancelled, the caption line keeps saying so.
    if (captionChanged && !s.cancelled.load()) SetCaption(s.caption, QString::fromStdString(caption));
    int value = 0;
    if (total > 0) {
      const double fraction = std::clamp(double(position) / double(total), 0.0, 1.0);
      value = static_cast<int>(fraction * kBuildBarRange);
    }
    s.bar->setValue(value);
    QCoreApplication::processEvents();
  };
}

bool CBuildDirectoryDlg::Cancelled() const { return state_->cancelled.load(); }

void CBuildDirectoryDlg::SetAsk(AskFunction ask) { state_->ask = std::move(ask); }

void CBuildDirectoryDlg::OnCancel() {
  if (state_->Cancel(this, windowTitle(), UiText("Abort building?"))) SetCaption(state_->caption, Text(187));
}

void CBuildDirectoryDlg::ShowSample() {
  State& s = *state_;
  SetCaption(s.caption, Text(1602));  // a caption the FAT tree build gives
  s.bar->setValue(kBuildBarRange * 42 / 100);
  s.elapsed->setText(ClockText(83, true));
  s.remaining->setText(ClockText(115, true));
}

int CBuildDirectoryDlg::BeginStep(std::string_view caption, int64_t total) {
  State& s = *state_;
  std::lock_guard<std::mutex> g(s.m);
  s.stepCaption.assign(caption);
  s.captionChanged = true;
  s.total = total;
  s.position = 0;
  s.stepStart = Clock::now();
  return s.Answer();
}

int CBuildDirectoryDlg::StepForward(int64_t n) {
  State& s = *state_;
  std::lock_guard<std::mutex> g(s.m);
  s.position = SaturatingAdd(s.position, n);
  return s.Answer();
}

int CBuildDirectoryDlg::SetPosition(int64_t position) {
  State& s = *state_;
  std::lock_guard<std::mutex> g(s.m);
  s.position = position;
  return s.Answer();
}

int CBuildDirectoryDlg::Finish() {
  State& s = *state_;
  std::lock_guard<std::mutex> g(s.m);
  s.position = s.total;
  return s.Answer();
}

int CBuildDirectoryDlg::Poll() { return state_->Answer(); }

int64_t CBuildDirectoryDlg::GetStepTotal() {
  std::lock_guard<std::mutex> g(state_->m);
  return state_->total;
}

int64_t CBuildDirectoryDlg::SetStepTotal(int64_t n) {
  State& s = *state_;
  std::lock_guard<std::mutex> g(s.m);
  s.total = n;
  return s.Answer();
}

int CBuildDirectoryDlg::IsCancelled() { return state_->cancelled.load() ? 1 : 0; }

// ---- "Full Scan" -------------------------------------------------------------

struct CFullScanDlg::State : RunState {
  QProgressBar* bar = nullptr;
  QLabel* elapsed = nullptr;
  QLabel* estimate = nullptr;
  QLabel* status = nullptr;

  // Written by the pass's worker, read by the pump and the clock.
  std::mutex m;
  bool ranged = false;  // SetRange has come: the estimate is being worked out
  uint64_t first = 0;
  uint64_t blocks = 0;
  uint64_t divisor = 1;
  int barMax = 1;
  int barValue = 0;
  int64_t estimateSeconds = 0;
  Clock::time_point start = Clock::now();
  Clock::time_point lastRefresh = Clock::now();
  ScanProgress progress;
};

uint64_t CFullScanDlg::RangeDivisor(uint64_t blocks) {
  uint64_t divisor = 1;
  // Stops at 10^17 for the largest count, so the divisor never overflows.
  while (blocks / divisor > 1000) divisor *= 10;
  return divisor;
}

CFullScanDlg::CFullScanDlg(QWidget* owner)
    : QDialog(DialogParent(owner), kNoCloseButton), state_(std::make_unique<State>()) {
  State& s = *state_;
  s.owner = owner;
  setWindowTitle(UiText("Full Scan"));
  s.bar = ProgressBar(this, 1);
  s.elapsed = ValueLabel(this, "elapsed");
  s.estimate = ValueLabel(this, "remaining");
  s.status = new QLabel(this);
  s.status->setObjectName("status");
  s.cancel = new QPushButton(UiText("&Cancel"), this);
  s.cancel->setObjectName("cancel");

  QGridLayout* times = TimesGrid(this, s.elapsed, UiText("Estimated Time Left:"), s.estimate);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(s.status, 1);
  buttons->addWidget(s.cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(s.bar);
  layout->addLayout(times);
  layout->addLayout(buttons);
  setFixedWidth(kDialogWidth);

  connect(s.cancel, &QPushButton::clicked, this, &CFullScanDlg::OnCancel);
  s.clock.setInterval(kClockTick);
  connect(&s.clock, &QTimer::timeout, this, [this] {
    Clock::time_point start;
    {
      std::lock_guard<std::mutex> g(state_->m);
      start = state_->start;
    }
    state_->elapsed->setText(ClockText(SecondsSince(start), false));
  });
}

CFullScanDlg::~CFullScanDlg() { End(); }

void CFullScanDlg::Begin() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> g(s.m);
    s.start = Clock::now();
  }
  if (!s.Begin(this, [this] { OnCancel(); })) {
    // Without its clock the dialog would sit still; the pass goes on unwatched.
    LogTextA(LOG_INFO, "fail to set timer.");
    End();
  }
}

void CFullScanDlg::End() { state_->End(this); }

MessagePump CFullScanDlg::Pump() {
  return [this] {
    State& s = *state_;
    bool ranged;
    int barMax, barValue;
    int64_t estimate;
    {
      std::lock_guard<std::mutex> g(s.m);
      ranged = s.ranged;
      barMax = s.barMax;
      barValue = s.barValue;
      estimate = s.estimateSeconds;
    }
    if (ranged) {
      if (s.bar->maximum() != barMax) s.bar->setRange(0, barMax);
      s.bar->setValue(std::min(barValue, barMax));
      s.estimate->setText(estimate == 0 ? Text(318) : ClockText(estimate, false));
    }
    QCoreApplication::processEvents();
  };
}

bool CFullScanDlg::Cancelled() const { return state_->cancelled.load(); }

void CFullScanDlg::SetAsk(AskFunction ask) { state_->ask = std::move(ask); }

void CFullScanDlg::OnCancel() {
  if (state_->Cancel(this, Text(186), Text(185))) state_->status->setText(Text(187));
}

void CFullScanDlg::ShowSample() {
  State& s = *state_;
  s.bar->setRange(0, 1000);
  s.bar->setValue(370);
  s.elapsed->setText(ClockText(252, false));
  s.estimate->setText(ClockText(429, false));
}

void CFullScanDlg::ReportBlock(uint64_t block) {
  State& s = *state_;
  std::lock_guard<std::mutex> g(s.m);
  if (!s.ranged) return;
  const Clock::time_point now = Clock::now();
  if (now - s.lastRefresh < kScanRefresh) return;
  s.lastRefresh = now;
  const uint64_t index = block >= s.first ? block - s.first : 0;
  s.barValue = static_cast<int>(std::min<uint64_t>(index / s.divisor, uint64_t(s.barMax)));
  // `block` has just finished, so index + 1 blocks are done.
  s.estimateSeconds = RemainingSeconds(now - s.start, double(index) + 1, double(s.blocks));
}

void CFullScanDlg::SetRange(uint64_t first, uint64_t end) {
  State& s = *state_;
  std::lock_guard<std::mutex> g(s.m);
  s.first = first;
  s.blocks = end > first ? end - first : 0;
  s.divisor = RangeDivisor(s.blocks);
  s.barMax = static_cast<int>(std::max<uint64_t>(s.blocks / s.divisor, 1));
  s.barValue = 0;
  s.estimateSeconds = 0;
  s.start = s.lastRefresh = Clock::now();
  s.ranged = true;
}

int CFullScanDlg::IsCancelled() { return state_->cancelled.load() ? 1 : 0; }

void CFullScanDlg::GetScanProgress(ScanProgress* out) {
  if (out == nullptr) return;
  std::lock_guard<std::mutex> g(state_->m);
  *out = state_->progress;
}

void CFullScanDlg::SetScanProgress(const ScanProgress& progress) {
  std::lock_guard<std::mutex> g(state_->m);
  state_->progress = progress;
}

// ---- the loading dialog ------------------------------------------------------

namespace {

// Closes only when the job behind it has returned: Escape and the window's
// close are ignored until then.
class CLoadingDrivesDlg : public QDialog {
 public:
  explicit CLoadingDrivesDlg(QWidget* owner) : QDialog(DialogParent(owner), kNoCloseButton) {
    setObjectName("LoadingDrivesDlg");
    setWindowTitle(ProductTitle());
    auto* text = new QLabel(UiText("Loading drives ... \n Please wait for 1 minitues."), this);
    text->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(text);
    setMinimumWidth(300);
  }
  void AllowClose() { closable_ = true; }
  void reject() override {
    if (closable_) QDialog::reject();
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (closable_) {
      QDialog::closeEvent(event);
    } else {
      event->ignore();
    }
  }

 private:
  bool closable_ = false;
};

// While the loading dialog is still hidden it cannot hold input away from
// the main window by being modal; this filter does, for user input only,
// so the main window keeps repainting.
class InputBlocker : public QObject {
 public:
  explicit InputBlocker(const QWidget* allowed) : allowed_(allowed) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::Shortcut: {
        auto* widget = qobject_cast<QWidget*>(watched);
        return widget != nullptr && !IsSelfOrAncestorOf(allowed_, widget);
      }
      case QEvent::Close: {
        // Closing the main window meanwhile would pull the listing's
        // owner away from under it.
        auto* widget = qobject_cast<QWidget*>(watched);
        return widget != nullptr && widget->isWindow() && widget != allowed_;
      }
      default:
        return false;
    }
  }

 private:
  const QWidget* allowed_;
};

}  // namespace

std::chrono::milliseconds LoadingDialogDelay() { return std::chrono::milliseconds(g_loadingDelayMs.load()); }

void SetLoadingDialogDelay(std::chrono::milliseconds delay) { g_loadingDelayMs.store(delay.count()); }

std::unique_ptr<QDialog> MakeLoadingDialog(QWidget* owner) { return std::make_unique<CLoadingDrivesDlg>(owner); }

void RunBehindLoadingDialog(QWidget* owner, const std::function<void()>& job) {
  CLoadingDrivesDlg dialog(owner);
  dialog.setWindowModality(Qt::ApplicationModal);
  InputBlocker blocker(&dialog);
  QCoreApplication::instance()->installEventFilter(&blocker);

  QEventLoop loop;
  QTimer reveal;
  reveal.setSingleShot(true);
  QObject::connect(&reveal, &QTimer::timeout, &dialog, [&dialog] { dialog.show(); });
  reveal.start(LoadingDialogDelay());

  auto body = [&job, &loop] {
    try {
      if (job) job();
    } catch (const std::exception& e) {
      LogTextA(LOG_INFO, "loading failed: %s", e.what());
    } catch (...) {
      LogTextA(LOG_INFO, "loading failed");
    }
    // Queued, so the loop quits even when the job ends before it runs.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  };
  std::thread worker;
  try {
    worker = std::thread(body);
  } catch (const std::exception& e) {
    // No thread to be had: the job runs here, with the window standing still.
    LogTextA(LOG_INFO, "loading thread not started: %s", e.what());
    body();
  }
  loop.exec();
  if (worker.joinable()) worker.join();

  reveal.stop();
  QCoreApplication::instance()->removeEventFilter(&blocker);
  dialog.AllowClose();
  dialog.close();
}

}  // namespace ui
