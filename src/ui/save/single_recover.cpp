/*
 * Recovers one file of the browser on its own. RecoverOneFile asks for a target path with a save
 * dialog built by SaveAsRequestFor, checks it with CheckSingleTarget, then runs
 * CRBClickRecoverFileDlg. Run passes the dialog to SaveSingleFile as the callback, together with a
 * pump. The worker reports through the callback operations: they store the total, the bytes done
 * and the caption under State's lock, and they answer -1 once Abort is pressed. The pump runs on
 * the user-interface thread, copies those values into the widgets at most every 500 ms, and keeps
 * Qt's events flowing. AddStripCloseButton is separate from the save and only gives a message
 * strip its close button.
 */
#include "ui/save/single_recover.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/file_system_type.h"
#include "diag/log.h"
#include "model/file_properties.h"
#include "platform/file_output.h"
#include "recovery/save_tree.h"
#include "ui/message_box.h"
#include "ui/save/save_destination_dlg.h"
#include "ui/texts.h"
#include "ui/ui_text.h"

namespace ui {
namespace {

// Files of 4 GiB or more are refused for FAT destinations; 4 << 30 is 4,294,967,296, one more than
// the largest 32-bit size.
constexpr uint64_t kFatFileLimit = uint64_t{4} << 30;  // FAT keeps a file's size in 32 bits
// The pump refreshes the widgets at most this often, and Refresh shows the placeholder time text
// until this much time has passed.
constexpr qint64 kRefreshMs = 500;

// "hh:mm:ss" of a number of seconds; hours are not wrapped.
QString Clock(uint64_t seconds) {
  // Example: 3725 seconds gives "01:02:05", and 360000 seconds gives "100:00:00" because the hour
  // field just widens.
  return QString::asprintf("%02llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                           static_cast<unsigned long long>(seconds / 60 % 60),
                           static_cast<unsigned long long>(seconds % 60));
}

// Keeps the close button in its place when the strip changes size.
class StripCloseFilter : public QObject {
 public:
  // The filter is parented to the strip, so it is deleted together with the strip.
  StripCloseFilter(QLabel* strip, QToolButton* button) : QObject(strip), strip_(strip), button_(button) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false lets the strip still handle its own resize and show events.
    if (watched == strip_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) Place();
    return false;
  }
  // The 14-pixel button's left edge sits 28 pixels from the right, inside the 40-pixel right
  // margin that AddStripCloseButton reserves; vertically it is centred on the strip's height.
  void Place() { button_->move(strip_->width() - 28, strip_->height() / 2 - button_->height() / 2); }

 private:
  QLabel* strip_;
  QToolButton* button_;
};

}  // namespace

// --- the save dialog ---

SaveAsRequest SaveAsRequestFor(const QString& fileName) {
  SaveAsRequest request;
  request.name = fileName;
  // Only the last dot counts: "notes.tar.gz" gives suffix "gz" and one filter for "*.gz". A name
  // with no dot, or one ending in a dot, gets no suffix and only the All Files filter.
  const qsizetype dot = fileName.lastIndexOf('.');
  const QString extension = dot >= 0 ? fileName.mid(dot) : QString();
  if (extension.size() > 1) {
    request.suffix = extension.mid(1);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    // When the MIME database has no specific type for the extension, the row is named from the
    // upper-cased suffix, for example "GZ file".
    QString typeName = type.isValid() && !type.isDefault() ? type.comment() : QString();
    if (typeName.isEmpty()) typeName = UiFormat("%s file", {request.suffix.toUpper()});
    request.filters << QStringLiteral("%1 (*%2)").arg(typeName, extension);
  }
  request.filters << UiText("All Files") + QStringLiteral(" (*)");
  return request;
}

QString AskSaveAs(QWidget* parent, const SaveAsRequest& request) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(request.filters);
  dialog.setDefaultSuffix(request.suffix);
  dialog.selectFile(request.name);
  // The overwrite question is on by default; read-only files are left out.
  dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Drives);
  // Cancelling, or accepting with nothing selected, returns an empty string, which RecoverOneFile
  // treats as giving up.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

// --- the checks ---

int CheckSingleTarget(QWidget* parent, const core::ChosenVolume* volume, const IFileProperties& file,
                      const QString& target, const AskFunction& ask) {
  // Shows the refusal and returns the same text number, so the caller can see which check failed.
  auto refuse = [parent](int text) {
    ShowInformation(parent, ProductTitle(), Text(text));
    return text;
  };
  const QString folder = QFileInfo(target).absolutePath();
  // The question is asked only when a volume is given. No returns 328 with no further message; Yes
  // goes on to the remaining checks.
  if (volume != nullptr && core::DestinationOnSourceDevice(*volume, QDir::cleanPath(target).toStdString())) {
    const AskFunction& question = ask ? ask : AskFunction(AskYesNo);
    if (!question(parent, ProductTitle(), Text(328))) return 328;
  }
  // The file system is looked up for the target's folder, because the file itself does not exist
  // yet.
  const FileSystemType type = DestinationFileSystem(folder);
  if (IsFatType(type) && file.GetSize() >= kFatFileLimit) return refuse(256);
  if ((file.GetAttributes() & ATTR_ENCRYPTED) != 0 && type != FS_NTFS) return refuse(217);
  platform::VolumeSpace space;
  // When the free space cannot be read, it is zeroed, so any file larger than 0 bytes is then
  // refused with 257.
  if (!platform::GetVolumeSpace(folder.toStdString(), &space)) {
    LogTextA(LOG_WARNING, "free space of %s unknown", folder.toStdString().c_str());
    space = {};
  }
  if (file.GetSize() > space.total_free) return refuse(257);
  return 0;
}

// --- the progress dialog ---

struct CRBClickRecoverFileDlg::State {
  // The device is shared ownership, so it stays alive for the whole save; the node is only pointed
  // to.
  std::shared_ptr<IStorageDev> device;
  CFileNode* node = nullptr;
  QString target;

  QLabel* timeLeft = nullptr;
  QProgressBar* bar = nullptr;
  QPushButton* abort = nullptr;
  QElapsedTimer clock;
  qint64 lastRefresh = 0;
  SingleSaveHook duringSave;
  bool duringSaveRan = false;
  // While set, the worker's next report waits until the pump has run the
  // during-save hook, so the hook always lands inside the save.
  std::atomic<bool> hookPending{false};
  std::condition_variable hookRan;

  // Written by the worker, read by the pump.
  mutable std::mutex lock;
  // The file's size in bytes and the bytes written so far. BytesUndone can lower done, and Refresh
  // clamps it to total for display.
  uint64_t total = 0;
  uint64_t done = 0;
  // The window title: the file's name during the save, and the abort text once Abort is pressed.
  QString caption;
  // Set by OnAbort on the user-interface thread and read by the worker without taking the lock.
  std::atomic<bool> aborted{false};

  // The answer to every report: -1 asks the worker to stop, 0 lets it go on.
  int Answer() const { return aborted.load() ? -1 : 0; }
  // On the worker: waits (at most a few seconds) for a pending hook.
  void WaitForHook() {
    if (!hookPending.load()) return;
    std::unique_lock<std::mutex> guard(lock);
    // The pump clears hookPending under this same lock before it notifies, so the wake-up cannot
    // be missed. After 10 s the worker goes on anyway.
    hookRan.wait_for(guard, std::chrono::seconds(10), [this] { return !hookPending.load(); });
  }
};

CRBClickRecoverFileDlg::CRBClickRecoverFileDlg(std::shared_ptr<IStorageDev> device, CFileNode* node, QString target,
                                               QWidget* parent)
    : QDialog(parent), state_(std::make_unique<State>()) {
  State& s = *state_;
  s.device = std::move(device);
  s.node = node;
  s.target = std::move(target);
  // This title stays until CurrentFile in Run replaces it with the file's name.
  s.caption = UiText("Recover");
  setWindowTitle(Text(195));
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  s.timeLeft = new QLabel(Text(318), this);
  s.bar = new QProgressBar(this);
  s.bar->setRange(0, 100);
  s.bar->setMinimumWidth(320);
  s.abort = new QPushButton(UiText("Abort"), this);
  connect(s.abort, &QPushButton::clicked, this, &CRBClickRecoverFileDlg::OnAbort);

  auto* timeRow = new QHBoxLayout;
  timeRow->addWidget(new QLabel(UiText("Remaining Time:"), this));
  timeRow->addWidget(s.timeLeft, 1);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  buttonRow->addWidget(s.abort);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(timeRow);
  layout->addWidget(s.bar);
  layout->addLayout(buttonRow);
}

CRBClickRecoverFileDlg::~CRBClickRecoverFileDlg() = default;

void CRBClickRecoverFileDlg::SetDuringSave(SingleSaveHook hook) { state_->duringSave = std::move(hook); }

bool CRBClickRecoverFileDlg::Aborted() const { return state_->aborted.load(); }
QString CRBClickRecoverFileDlg::Caption() const { return windowTitle(); }
QString CRBClickRecoverFileDlg::TimeLeft() const { return state_->timeLeft->text(); }
int CRBClickRecoverFileDlg::Progress() const { return state_->bar->value(); }
QPushButton* CRBClickRecoverFileDlg::AbortButton() const { return state_->abort; }

void CRBClickRecoverFileDlg::ShowSample(const QString& fileName) {
  setWindowTitle(fileName);
  state_->timeLeft->setText(Clock(12));
  state_->bar->setValue(35);
}

void CRBClickRecoverFileDlg::OnAbort() {
  State& s = *state_;
  // Set first, so the worker's very next report already answers -1.
  s.aborted = true;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // The abort text is also stored as the caption, under the lock, so the next Refresh keeps it
    // instead of restoring the file name; CurrentFile no longer replaces it after this.
    s.caption = Text(194);
  }
  setWindowTitle(Text(194));
  s.abort->setEnabled(false);
  // Repaints the new title and the disabled button at once, since this may be called from inside
  // the pump.
  QCoreApplication::processEvents();
}

bool CRBClickRecoverFileDlg::Run() {
  State& s = *state_;
  IFileProperties* p = s.node != nullptr ? s.node->GetProperties() : nullptr;
  // Without the file's properties or a device, nothing is shown and false is returned.
  if (p == nullptr || !s.device) return false;
  show();
  // Called here on the user-interface thread, with one file of the node's size. This zeroes the
  // counters and starts the clock before the worker begins.
  BeginRecovery(1, p->GetSize());
  CurrentFile(NameOf(*p));
  Refresh();

  const MessagePump pump = [this] {
    State& st = *state_;
    // Refresh runs only when more than 500 ms have passed since the last one, while events are
    // processed on every call.
    if (st.clock.elapsed() - st.lastRefresh > kRefreshMs) Refresh();
    QCoreApplication::processEvents();
    // The hook runs once, on the first pump call. Clearing hookPending and notifying afterwards
    // releases a worker held in WaitForHook.
    if (st.duringSave && !st.duringSaveRan) {
      st.duringSaveRan = true;
      st.duringSave(*this);
      {
        std::lock_guard<std::mutex> guard(st.lock);
        st.hookPending = false;
      }
      st.hookRan.notify_all();
    }
  };
  // Set before the save starts, so the worker's first report waits for the hook.
  s.hookPending = static_cast<bool>(s.duringSave);
  const int result = SaveSingleFile(this, s.device.get(), s.node, s.target.toStdString(), pump);
  // The progress dialog is hidden before any failure message, and that message goes to the parent.
  hide();
  if (result == SAVE_OK) {
    s.bar->setValue(100);
    return true;
  }
  // An aborted save, or any result other than SAVE_OK and SAVE_FAILED, returns false with no
  // message.
  if (result == SAVE_FAILED && !Aborted()) ShowInformation(parentWidget(), ProductTitle(), Text(196));
  return false;
}

void CRBClickRecoverFileDlg::Refresh() {
  State& s = *state_;
  const qint64 elapsed = s.clock.elapsed();
  s.lastRefresh = elapsed;
  uint64_t total = 0, done = 0;
  QString caption;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    total = s.total;
    // Clamping stops total - done from wrapping and keeps the bar at most 100.
    done = std::min(s.done, s.total);
    caption = s.caption;
  }
  if (elapsed >= kRefreshMs) {
    // The remaining time scales the elapsed time by the bytes left. Example: total 100 MB and done
    // 25 MB after 4000 ms gives 75 × 4000 / 25 = 12000 ms, which is 12 s, plus 1, shown as
    // "00:00:13". With nothing done yet it shows 00:00:00.
    const uint64_t seconds =
        done != 0 ? static_cast<uint64_t>((static_cast<long double>(total - done) * elapsed / done) / 1000) + 1 : 0;
    s.timeLeft->setText(Clock(seconds));
  } else {
    s.timeLeft->setText(Text(318));
  }
  // Percent done, for example 25 of 100 gives 25; a file of 0 bytes shows a full bar.
  s.bar->setValue(total == 0 ? 100 : static_cast<int>(static_cast<long double>(done) * 100 / total));
  setWindowTitle(caption);
}

int CRBClickRecoverFileDlg::BeginRecovery(uint32_t, uint64_t totalBytes) {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    s.total = totalBytes;
    s.done = 0;
  }
  s.bar->setValue(0);
  // The clock restarts here, so elapsed times count from the start of this save.
  s.clock.start();
  s.lastRefresh = 0;
  return s.Answer();
}

int CRBClickRecoverFileDlg::FilesDone(uint32_t) {
  state_->WaitForHook();
  // After an abort the worker is stopped here with -1; otherwise 1 is returned.
  if (Aborted()) return -1;
  std::lock_guard<std::mutex> guard(state_->lock);
  // The single file is finished, so done is set to total and the bar fills whatever bytes were
  // reported.
  state_->done = state_->total;
  return 1;
}

int CRBClickRecoverFileDlg::BytesDone(uint64_t n) {
  state_->WaitForHook();
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->done += n;
  return state_->Answer();
}

int CRBClickRecoverFileDlg::BytesUndone(uint64_t n) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Bytes taken back never push the count below zero.
  state_->done -= std::min(n, state_->done);
  return state_->Answer();
}

int CRBClickRecoverFileDlg::CurrentFile(std::u16string_view name) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // After an abort, names are ignored so the abort caption stays.
  if (!state_->aborted.load()) state_->caption = QString::fromStdU16String(std::u16string(name));
  return state_->Answer();
}

int CRBClickRecoverFileDlg::Poll() {
  // Lets the worker check for an abort between other reports, once any pending hook has run.
  state_->WaitForHook();
  return state_->Answer();
}

// --- the flow ---

bool RecoverOneFile(QWidget* parent, std::shared_ptr<const core::ChosenVolume> volume, CFileNode* node,
                    const SingleRecoverOptions& options) {
  IFileProperties* p = node != nullptr ? node->GetProperties() : nullptr;
  // Folders are not saved through this flow; false is returned with no message.
  if (p == nullptr || IsFolder(*p)) return false;
  if (!volume || !volume->device) {
    ShowInformation(parent, ProductTitle(), UiText("The volume these files were found on is not open any more."));
    return false;
  }
  // The current directory is put back after the save, whatever the dialogs or the save changed it
  // to.
  const QString folderBefore = QDir::currentPath();
  const QString name = QString::fromStdU16String(std::u16string(NameOf(*p)));
  const SaveAsRequest request = SaveAsRequestFor(name);
  // options.saveAs replaces the file dialog when it is set; an empty path ends the flow quietly.
  const QString target = options.saveAs ? options.saveAs(parent, request) : AskSaveAs(parent, request);
  if (target.isEmpty()) return false;
  // Any refusal has already been shown, or was the No answer, so the flow just ends.
  if (CheckSingleTarget(parent, volume.get(), *p, target, options.ask) != 0) return false;

  CRBClickRecoverFileDlg dialog(volume->device, node, target, parent);
  if (options.duringSave) dialog.SetDuringSave(options.duringSave);
  const bool written = dialog.Run();
  QDir::setCurrent(folderBefore);
  if (!written) return false;
  // The saved file gets read and write for its owner and read for group and others.
  QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  ShowInformation(parent, ProductTitle(), Text(329));
  return true;
}

// --- the message strip ---

QToolButton* AddStripCloseButton(QLabel* strip, std::function<void()> onClosed) {
  auto* button = new QToolButton(strip);
  button->setAutoRaise(true);
  button->setFixedSize(14, 14);
  button->setIconSize(QSize(10, 10));
  button->setIcon(strip->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  button->setToolTip(UiText("Close"));
  // A 40-pixel right margin keeps the label's text clear of the button.
  strip->setContentsMargins(0, 0, 40, 0);
  auto* filter = new StripCloseFilter(strip, button);
  strip->installEventFilter(filter);
  // Placed once now, because the strip may already be shown and sized before the filter sees an
  // event.
  filter->Place();
  // With the strip as the context object, the connection ends when the strip is destroyed.
  QObject::connect(button, &QToolButton::clicked, strip, [strip, onClosed = std::move(onClosed)] {
    strip->hide();
    if (onClosed) onClosed();
  });
  return button;
}

}  // namespace ui
