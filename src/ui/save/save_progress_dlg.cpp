/*
 * Drives the "Saving files" progress dialog and the "Saving result" summary. Free helpers format
 * sizes and clock times, map byte counts onto the progress bar's int range, and estimate the time
 * left. CRecoveringDlg is handed to core::SaveSelectedFiles as its progress sink: the callbacks
 * update atomic counters and a mutex-guarded file name, and each returns Answer() so the save
 * learns of a cancel. Labels are redrawn from those values by Refresh, which the message pump and
 * a one-second timer both call. CSaveCompleteDlg reports the outcome and opens the saved folder
 * through a replaceable opener.
 */
#include "ui/save/save_progress_dlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <string>

#include "common/format.h"
#include "core/operations.h"
#include "ui/message_box.h"
#include "ui/texts.h"
#include "ui/ui_text.h"

namespace ui {
namespace {

constexpr uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
constexpr int64_t kEstimateAfterMs = 5000;  // a pace measured over less is not worth showing
constexpr int kRefreshMs = 1000;
constexpr int kLinkWhole = 27, kLinkShown = 30;

const QColor kBackground(236, 233, 216);

// A numbered text with its one "%d" or "%s" field filled in.
QString TextWith(int id, const QString& value) {
  QString text = Text(id);
  for (const char* field : {"%d", "%s"}) {
    const qsizetype at = text.indexOf(QLatin1String(field));
    if (at >= 0) return text.replace(at, 2, value);
  }
  return text;
}

}  // namespace

// Thresholds are binary. Example: 1536 bytes gives "1.50 KB", and 512 gives "512 Byte".
QString SavingSizeText(uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (bytes >= kGiB) return QString::asprintf("%.2f GB", b / double(kGiB));
  if (bytes >= kMiB) return QString::asprintf("%.2f MB", b / double(kMiB));
  if (bytes >= kKiB) return QString::asprintf("%.2f KB", b / double(kKiB));
  return QStringLiteral("%1 Byte").arg(bytes);
}

// Example: 3 GiB counts in MiB, giving a maximum of 3072. 500 bytes counts bytes, giving 500. Zero
// bytes still gets a maximum of 1, because the clamp's lower bound keeps the bar's range
// non-empty.
SavingRange SavingRangeFor(uint64_t totalBytes) {
  SavingRange range;
  range.inMiB = totalBytes >= kGiB;
  const uint64_t units = range.inMiB ? totalBytes / kMiB : totalBytes;
  // Below 1 GiB the bytes fit an int; above, MiB fit up to 2 PiB.
  range.maximum = static_cast<int>(std::clamp<uint64_t>(units, 1, std::numeric_limits<int>::max()));
  return range;
}

int SavingRange::Position(uint64_t doneBytes) const {
  const uint64_t units = inMiB ? doneBytes / kMiB : doneBytes;
  // Progress past the total is held at the maximum, so the bar shows full and never overflows.
  return static_cast<int>(std::min<uint64_t>(units, static_cast<uint64_t>(maximum)));
}

// Example: 3,723,500 ms is 3723 s, shown as "01:02:03". Negative values show zero, and hours can
// run past two digits.
QString ClockText(int64_t milliseconds) {
  const int64_t seconds = std::clamp<int64_t>(milliseconds / 1000, 0, std::numeric_limits<int>::max());
  return QString::asprintf("%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                           static_cast<int>(seconds % 60));
}

QString TimeLeftText(int64_t elapsedMs, uint64_t total, uint64_t done) {
  // Before five seconds have passed, or before any byte is done, the placeholder text 318 is
  // shown.
  if (elapsedMs < kEstimateAfterMs || done == 0) return Text(318);
  const uint64_t rest = total - std::min(total, done);
  // In floating point: rest × elapsed overflows 64 bits for large saves.
  const double seconds = double(rest) * double(elapsedMs) / double(done) / 1000.0 + 1.0;
  return ClockText(static_cast<int64_t>(std::min(seconds, double(std::numeric_limits<int>::max()))) * 1000);
}

// --- CRecoveringDlg ---

struct CRecoveringDlg::State {
  CFileSystemNode* root = nullptr;
  std::shared_ptr<const core::ChosenVolume> volume;
  QString destination;
  AskFunction ask;
  std::function<void(CRecoveringDlg&)> duringSave;
  // The during-save hook runs once only, on the first pump after the save starts.
  bool duringSaveRan = false;

  // Written by the worker, read by the pump.
  std::atomic<bool> cancelled{false};
  std::atomic<uint64_t> filesDone{0}, bytesDone{0}, totalBytes{0};
  std::atomic<uint32_t> totalFiles{0};
  std::mutex lock;  // guards current
  std::u16string current;

  QElapsedTimer clock;
  SavingRange range;
  uint64_t toSave = 0;
  QString savedFolder;
  // Set by ShowSample so that later refreshes keep the sample figures.
  bool sample = false;

  QLabel *left = nullptr, *elapsed = nullptr, *name = nullptr, *saved = nullptr, *total = nullptr;
  QProgressBar* bar = nullptr;
  QPushButton* cancel = nullptr;
  QTimer* tick = nullptr;
  QWidget* watchedWindow = nullptr;  // the main window, while this dialog waits for its restore

  // -1 once Cancel has been confirmed, else 0. Every progress callback returns this.
  int Answer() const { return cancelled.load() ? -1 : 0; }
};

CRecoveringDlg::CRecoveringDlg(CFileSystemNode* root, std::shared_ptr<const core::ChosenVolume> volume,
                               QString destination, QWidget* owner)
    : QDialog(owner), state_(std::make_unique<State>()) {
  state_->root = root;
  state_->volume = std::move(volume);
  state_->destination = std::move(destination);
  setWindowTitle(UiText("Saving files"));
  // Application-modal, so no other window accepts input while files are written.
  setWindowModality(Qt::ApplicationModal);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kBackground);
  setPalette(pal);
  setMinimumWidth(460);

  auto* form = new QFormLayout;
  state_->saved = new QLabel;
  state_->total = new QLabel;
  state_->elapsed = new QLabel(ClockText(0));
  state_->left = new QLabel(Text(318));
  state_->name = new QLabel;
  state_->name->setTextFormat(Qt::PlainText);
  state_->name->setMinimumWidth(300);
  form->addRow(UiText("Saved size:"), state_->saved);
  form->addRow(UiText("Total size:"), state_->total);
  form->addRow(UiText("Elapsed Time:"), state_->elapsed);
  form->addRow(UiText("Estimated Time Left:"), state_->left);
  form->addRow(UiText("Saving:"), state_->name);
  state_->bar = new QProgressBar;
  state_->bar->setTextVisible(false);
  state_->cancel = new QPushButton(UiText("&Cancel"));
  // Not auto-default, so Enter never lands on Cancel.
  state_->cancel->setAutoDefault(false);
  connect(state_->cancel, &QPushButton::clicked, this, &CRecoveringDlg::OnCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(state_->cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(state_->bar);
  layout->addLayout(buttons);

  // Created stopped. RunSave starts it, so the elapsed time keeps counting even between pump
  // calls.
  state_->tick = new QTimer(this);
  state_->tick->setInterval(kRefreshMs);
  connect(state_->tick, &QTimer::timeout, this, [this] { Refresh(); });
}

CRecoveringDlg::~CRecoveringDlg() {
  // Only set while the dialog waits for the main window to be restored, so the filter is removed
  // if the dialog goes away first.
  if (state_->watchedWindow != nullptr) state_->watchedWindow->removeEventFilter(this);
}

void CRecoveringDlg::SetAsk(AskFunction ask) { state_->ask = std::move(ask); }
void CRecoveringDlg::SetDuringSave(std::function<void(CRecoveringDlg&)> hook) { state_->duringSave = std::move(hook); }
bool CRecoveringDlg::Cancelled() const { return state_->cancelled.load(); }
QString CRecoveringDlg::SavedFolder() const { return state_->savedFolder; }
uint64_t CRecoveringDlg::FilesToSave() const { return state_->toSave; }
uint64_t CRecoveringDlg::FilesSaved() const { return state_->filesDone.load(); }
QProgressBar* CRecoveringDlg::Bar() const { return state_->bar; }
QString CRecoveringDlg::SavedText() const { return state_->saved->text(); }
QString CRecoveringDlg::TotalText() const { return state_->total->text(); }
QString CRecoveringDlg::ElapsedText() const { return state_->elapsed->text(); }
QString CRecoveringDlg::LeftText() const { return state_->left->text(); }
QString CRecoveringDlg::CurrentText() const { return state_->name->text(); }

void CRecoveringDlg::OnCancel() {
  // A second Cancel, from the button or the close box, asks nothing again.
  if (state_->cancelled.load()) return;
  const AskFunction& ask = state_->ask ? state_->ask : AskFunction(AskYesNo);
  // Declining question 323 lets the save continue untouched. A confirmed cancel takes effect only
  // when the save next calls a callback or Poll.
  if (!ask(this, ProductTitle(), Text(323))) return;
  state_->cancelled = true;
  setWindowTitle(Text(187));
  state_->cancel->setEnabled(false);
}

CRecoveringDlg::Result CRecoveringDlg::RunSave() {
  SelectionStats stats;
  state_->root->GetStats(&stats);
  BeginRecovery(stats.selectedFiles, stats.selectedBytes);
  show();
  state_->tick->start();

  // Runs inside the save's loop: it redraws the labels and handles pending events, which is how a
  // Cancel click is seen mid-save.
  const MessagePump pump = [this] {
    Refresh();
    QCoreApplication::processEvents();
    if (state_->duringSave && !state_->duringSaveRan) {
      state_->duringSaveRan = true;
      state_->duringSave(*this);
    }
  };
  bool started = true;
  // Each ticked child of the root is saved by its own call. A part that fails to start ends the
  // loop and gives kNotStarted, even if earlier parts were saved.
  for (CFileNode* part = state_->root->FirstChild(); part != nullptr; part = part->NextSibling()) {
    if (CheckStateOf(part) == CHECK_NONE) continue;
    const core::SaveOutcome outcome =
        core::SaveSelectedFiles(*state_->volume, part, state_->destination.toStdString(), this, pump);
    if (!outcome.started) {
      started = false;
      break;
    }
    state_->toSave += outcome.toSave;
    // When several parts are saved, the last non-empty folder reported wins.
    if (!outcome.folder.empty()) state_->savedFolder = QString::fromStdString(outcome.folder);
    if (outcome.cancelled || Cancelled()) break;
  }
  state_->tick->stop();
  // A final redraw shows the end counts before the dialog is hidden.
  Refresh();
  hide();
  if (!started) return Result::kNotStarted;
  return Cancelled() ? Result::kCancelled : Result::kSaved;
}

// Sets the bar's range before the clock starts, so the first Refresh already uses the right scale.
int CRecoveringDlg::BeginRecovery(uint32_t fileCount, uint64_t totalBytes) {
  state_->totalFiles = fileCount;
  state_->totalBytes = totalBytes;
  state_->range = SavingRangeFor(totalBytes);
  state_->bar->setRange(0, state_->range.maximum);
  state_->total->setText(SavingSizeText(totalBytes));
  state_->clock.start();
  Refresh();
  return state_->Answer();
}

int CRecoveringDlg::FilesDone(uint32_t n) {
  state_->filesDone += n;
  return state_->Answer();
}

int CRecoveringDlg::BytesDone(uint64_t n) {
  state_->bytesDone += n;
  return state_->Answer();
}

int CRecoveringDlg::BytesUndone(uint64_t n) {
  uint64_t now = state_->bytesDone.load();
  // Subtracts without going below zero: 100 done with 150 undone leaves 0. On failure
  // compare_exchange_weak reloads `now` and the loop tries again.
  while (!state_->bytesDone.compare_exchange_weak(now, now - std::min(now, n))) {
  }
  return state_->Answer();
}

int CRecoveringDlg::CurrentFile(std::u16string_view name) {
  std::lock_guard<std::mutex> g(state_->lock);
  // Copied under the lock that Refresh also takes, so the text is never read while it is half
  // written.
  state_->current.assign(name);
  return state_->Answer();
}

int CRecoveringDlg::Poll() { return state_->Answer(); }

void CRecoveringDlg::Refresh() {
  if (state_->sample) return;
  const uint64_t done = state_->bytesDone.load(), total = state_->totalBytes.load();
  // With nothing to save, the bar's range is 0 to 1 and the value 1 shows it full.
  state_->bar->setValue(total == 0 ? 1 : state_->range.Position(done));
  state_->saved->setText(SavingSizeText(done));
  const int64_t elapsed = state_->clock.isValid() ? state_->clock.elapsed() : 0;
  state_->elapsed->setText(ClockText(elapsed));
  state_->left->setText(TimeLeftText(elapsed, total, done));
  QString name;
  {
    std::lock_guard<std::mutex> g(state_->lock);
    // Only the copy is made under the lock; the eliding is done after the lock is released.
    name = QString::fromStdU16String(state_->current);
  }
  state_->name->setText(
      state_->name->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(state_->name->width(), 300)));
}

void CRecoveringDlg::ShowSample() {
  // Sample figures: half of the total done, so the bar stands at 1536 of 3072.
  BeginRecovery(1234, 3 * kGiB);
  state_->bytesDone = 3 * kGiB / 2;
  state_->filesDone = 617;
  {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->current = u"IMG_2041.JPG";
  }
  Refresh();
  state_->elapsed->setText(ClockText(83'000));
  state_->left->setText(ClockText(84'000));
  // Set last, so that the Refresh above still ran while later ones do nothing.
  state_->sample = true;
}

// Enter and Escape would end the dialog (the default button, reject) while
// the save still runs; they do nothing here.
static bool IsEndingKey(const QKeyEvent* event) {
  const int key = event->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

void CRecoveringDlg::keyPressEvent(QKeyEvent* event) {
  if (IsEndingKey(event))
    event->accept();
  else
    QDialog::keyPressEvent(event);
}

void CRecoveringDlg::keyReleaseEvent(QKeyEvent* event) {
  if (IsEndingKey(event))
    event->accept();
  else
    QDialog::keyReleaseEvent(event);
}

// The title bar's close button is Cancel: it asks, and the save ends the
// dialog itself once it has unwound.
void CRecoveringDlg::closeEvent(QCloseEvent* event) {
  // The close is always ignored. While visible, the click becomes the Cancel question.
  event->ignore();
  if (isVisible()) OnCancel();
}

// Minimising the dialog takes the main window down with it; restoring the
// main window brings the dialog back.
void CRecoveringDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Acts only when the new state includes minimised; every other change passes through unchanged.
  if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized)) return;
  QWidget* main = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  // The dialog's own minimised flag is cleared and the dialog hidden instead, and the main window
  // is minimised in its place.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  hide();
  if (main == nullptr) return;
  state_->watchedWindow = main;
  main->installEventFilter(this);
  main->showMinimized();
}

bool CRecoveringDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == state_->watchedWindow && event->type() == QEvent::WindowStateChange &&
      !(state_->watchedWindow->windowState() & Qt::WindowMinimized)) {
    state_->watchedWindow->removeEventFilter(this);
    state_->watchedWindow = nullptr;
    show();
    raise();
  }
  // The event is always passed on, so the main window still handles its own restore.
  return QDialog::eventFilter(watched, event);
}

// --- CSaveCompleteDlg ---

namespace {
// One opener for the whole process. It is empty until SetFolderOpener is called, and empty means
// the desktop's default handler.
CSaveCompleteDlg::FolderOpener& Opener() {
  static CSaveCompleteDlg::FolderOpener opener;
  return opener;
}
}  // namespace

void CSaveCompleteDlg::SetFolderOpener(FolderOpener opener) { Opener() = std::move(opener); }

QString CSaveCompleteDlg::LinkText(const QString& folder) {
  // Paths longer than kLinkWhole characters are cut to the first kLinkShown characters plus "...".
  // The tooltip holds the full path.
  return folder.size() > kLinkWhole ? folder.left(kLinkShown) + QStringLiteral("...") : folder;
}

CSaveCompleteDlg::CSaveCompleteDlg(QString folder, uint64_t files, uint64_t bytes, bool cancelled, QWidget* owner)
    : QDialog(owner), folder_(std::move(folder)) {
  setWindowTitle(UiText("Saving result"));
  auto* box = new QVBoxLayout;
  // A cancelled save shows only the headline, without the file and size lines.
  headline_ = new QLabel(Text(cancelled ? 305 : 306));
  QFont bold = headline_->font();
  bold.setPointSize(14);
  bold.setBold(true);
  headline_->setFont(bold);
  box->addWidget(headline_);
  QFont normal = font();
  normal.setPointSize(12);
  if (!cancelled) {
    for (const QString& line :
         {TextWith(307, QString::number(files)), TextWith(308, QString::fromStdString(FormatSizeText(bytes)))}) {
      auto* label = new QLabel(line);
      label->setFont(normal);
      box->addWidget(label);
    }
  }
  notes_ = new QLabel;
  notes_->setWordWrap(true);
  notes_->setVisible(false);
  box->addWidget(notes_);
  auto* where = new QLabel(Text(309));
  where->setFont(normal);
  box->addWidget(where);
  // The path is HTML-escaped because the label is rich text. The link target is fixed, and every
  // activation calls OpenFolder on `folder_`.
  link_ = new QLabel(QStringLiteral("<a href=\"folder\">%1</a>").arg(LinkText(folder_).toHtmlEscaped()));
  link_->setFont(normal);
  link_->setToolTip(folder_);
  link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(link_, &QLabel::linkActivated, this, [this] { OpenFolder(); });
  box->addWidget(link_);

  open_ = new QPushButton(UiText("Open Saved Path"));
  auto* ok = new QPushButton(UiText("OK"));
  // "Open Saved Path" is the default button, so Enter opens the folder.
  open_->setDefault(true);
  connect(open_, &QPushButton::clicked, this, &CSaveCompleteDlg::OpenFolder);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(open_);
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  auto* centred = new QWidget;
  centred->setMinimumSize(230, 160);
  centred->setLayout(box);
  layout->addWidget(centred, 0, Qt::AlignHCenter);
  layout->addLayout(buttons);
}

void CSaveCompleteDlg::SetNotes(const QStringList& notes) {
  notes_->setText(notes.join('\n'));
  // The notes label is shown only when there is at least one note.
  notes_->setVisible(!notes.isEmpty());
}

QString CSaveCompleteDlg::Headline() const { return headline_->text(); }

void CSaveCompleteDlg::OpenFolder() {
  // The folder is made into a local file URL, then given to the test opener when one is set, and
  // otherwise to QDesktopServices.
  const QUrl url = QUrl::fromLocalFile(folder_);
  if (Opener()) {
    Opener()(url);
  } else {
    QDesktopServices::openUrl(url);
  }
}

}  // namespace ui
