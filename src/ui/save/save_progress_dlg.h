// Saving the ticked files: the "Saving files" progress dialog that runs the
// save, and the "Saving result" summary shown after it.
//
// The save runs on the core's worker and calls the dialog's callback
// operations there; they only store counters (atomics) and the current name
// (under a lock). The pump, on the user-interface thread, copies them into
// the widgets and lets Qt process its events, so Cancel stays live.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/volumes.h"
#include "model/callbacks.h"
#include "model/file_node.h"
#include "ui/progress_dialogs.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {

// The sizes of the progress dialog: the largest of GB, MB and KB with at
// least one whole unit, "%.2f GB"; below 1 KB "%d Byte".
QString SavingSizeText(uint64_t bytes);

// The bar of a save of `totalBytes`: counted in bytes below 1 GiB, in MiB
// from 1 GiB on (a QProgressBar holds an int); a save of nothing shows a
// full bar of 1.
struct SavingRange {
  int maximum = 1;
  bool inMiB = false;
  int Position(uint64_t doneBytes) const;
};
SavingRange SavingRangeFor(uint64_t totalBytes);

// "hh:mm:ss" of a span of milliseconds.
QString ClockText(int64_t milliseconds);
// The time left after `elapsedMs` with `done` of `total` bytes written:
// "Calculating..." during the first 5 s and while nothing is written yet.
QString TimeLeftText(int64_t elapsedMs, uint64_t total, uint64_t done);

// "Saving files". Run RunSave once; it returns when the save has ended.
class CRecoveringDlg : public QDialog, public IFileRecoverCallback {
  Q_OBJECT

 public:
  CRecoveringDlg(CFileSystemNode* root, std::shared_ptr<const core::ChosenVolume> volume, QString destination,
                 QWidget* owner);
  ~CRecoveringDlg() override;

  enum class Result { kSaved, kCancelled, kNotStarted };
  // Saves the ticked files of every ticked top folder of the root (a volume,
  // a deep scan's candidate, "Raw Files") each into a folder of its own
  // under the destination, behind the shown dialog.
  Result RunSave();
  // The folder the last top folder's files went into; empty when none.
  QString SavedFolder() const;
  // Files the save set out to write and those it wrote.
  uint64_t FilesToSave() const;
  uint64_t FilesSaved() const;

  // The question Cancel asks ("Quit Saving?") goes through `ask`.
  void SetAsk(AskFunction ask);
  // What Cancel (and closing the dialog) does: asks, and on Yes cancels.
  void OnCancel();
  bool Cancelled() const;
  // Called once from the pump while the save runs (tests act mid-save).
  void SetDuringSave(std::function<void(CRecoveringDlg&)> hook);
  // A save of 3 GiB half done after 1:23 with a name showing, for screenshots.
  void ShowSample();

  // What the widgets show, for tests.
  QProgressBar* Bar() const;
  QString SavedText() const;
  QString TotalText() const;
  QString ElapsedText() const;
  QString LeftText() const;
  QString CurrentText() const;

  // IFileRecoverCallback, called on the saving worker (BeginRecovery here).
  int BeginRecovery(uint32_t fileCount, uint64_t totalBytes) override;
  int FilesDone(uint32_t n) override;
  int BytesDone(uint64_t n) override;
  int BytesUndone(uint64_t n) override;
  int CurrentFile(std::u16string_view name) override;
  int Poll() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Refresh();
  struct State;
  std::unique_ptr<State> state_;
};

// "Saving result": the outcome and where the files went, with "Open Saved
// Path" (the default button) and OK.
class CSaveCompleteDlg : public QDialog {
  Q_OBJECT

 public:
  CSaveCompleteDlg(QString folder, uint64_t files, uint64_t bytes, bool cancelled, QWidget* owner);
  // Lines added under the outcome (files with no data left, files that failed).
  void SetNotes(const QStringList& notes);
  // The folder as the link shows it: a folder of more than 27 characters
  // shows its first 30 and "...".
  static QString LinkText(const QString& folder);
  // How the folder is opened: QDesktopServices::openUrl unless replaced.
  using FolderOpener = std::function<void(const QUrl&)>;
  static void SetFolderOpener(FolderOpener opener);
  void OpenFolder();

  QPushButton* OpenButton() const { return open_; }
  QLabel* Link() const { return link_; }
  QString Headline() const;

 private:
  QString folder_;
  QLabel* headline_ = nullptr;
  QLabel* notes_ = nullptr;
  QLabel* link_ = nullptr;
  QPushButton* open_ = nullptr;
};

}  // namespace ui
