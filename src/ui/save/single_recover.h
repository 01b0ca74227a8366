// Recovering one file alone: the system's save dialog picks the target
// name, the destination is checked for this one file, and a small dialog
// with Abort shows the save. Also the close button of the message strip.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/volumes.h"
#include "model/callbacks.h"
#include "model/file_node.h"
#include "ui/progress_dialogs.h"

class QLabel;
class QToolButton;

namespace ui {

// What the save dialog is asked for a file: the suggested name, the default
// suffix (without the dot; empty when the name has none) and the filter rows,
// the file's own type first, then all files.
struct SaveAsRequest {
  QString name;
  QString suffix;
  QStringList filters;
};
SaveAsRequest SaveAsRequestFor(const QString& fileName);

// Shows the save dialog for `request`; the chosen path, empty when cancelled.
using SaveAsFunction = std::function<QString(QWidget* parent, const SaveAsRequest& request)>;
QString AskSaveAs(QWidget* parent, const SaveAsRequest& request);

// The checks for saving `file` to `target`, in order, each refusal with its
// message: the same-source question (text 328, asked through `ask`), a file
// of 4 GiB or more onto FAT (256), an encrypted file onto anything but NTFS
// (217), too little free space (257). 0 when the target passes, else the
// number of the text shown.
int CheckSingleTarget(QWidget* parent, const core::ChosenVolume* volume, const IFileProperties& file,
                      const QString& target, const AskFunction& ask);

class CRBClickRecoverFileDlg;
using SingleSaveHook = std::function<void(CRBClickRecoverFileDlg&)>;

// The small dialog of one file's save: the caption line, "Remaining Time:",
// a progress bar and Abort. Abort asks nothing: the save stops at the next
// report of the worker.
class CRBClickRecoverFileDlg : public QDialog, public IFileRecoverCallback {
  Q_OBJECT

 public:
  CRBClickRecoverFileDlg(std::shared_ptr<IStorageDev> device, CFileNode* node, QString target, QWidget* parent);
  ~CRBClickRecoverFileDlg() override;

  // Runs the save; true when the file was written. A failed save shows
  // "Failed to recover this file."; an aborted one shows nothing.
  bool Run();
  // Called once on the user-interface thread after the save has begun
  // (tests press Abort from there).
  void SetDuringSave(SingleSaveHook hook);
  // What the Abort button does.
  void OnAbort();
  bool Aborted() const;

  // Fills the dialog with a save a third of the way through, for screenshots.
  void ShowSample(const QString& fileName);

  QString Caption() const;
  QString TimeLeft() const;
  int Progress() const;
  QPushButton* AbortButton() const;

  // IFileRecoverCallback; the operations after BeginRecovery run on the worker.
  int BeginRecovery(uint32_t fileCount, uint64_t totalBytes) override;
  int FilesDone(uint32_t n) override;
  int BytesDone(uint64_t n) override;
  int BytesUndone(uint64_t n) override;
  int CurrentFile(std::u16string_view name) override;
  int Poll() override;

 private:
  void Refresh();

  struct State;
  std::unique_ptr<State> state_;
};

// The whole flow for one file of the browser; true when it was written.
struct SingleRecoverOptions {
  SaveAsFunction saveAs;  // AskSaveAs unless set
  AskFunction ask;        // AskYesNo unless set
  SingleSaveHook duringSave;
};
bool RecoverOneFile(QWidget* parent, std::shared_ptr<const core::ChosenVolume> volume, CFileNode* node,
                    const SingleRecoverOptions& options = {});

// Gives a message strip its close button: 28 pixels from the right edge,
// vertically centred, the text kept clear of it. A click hides the strip and
// calls `onClosed`.
QToolButton* AddStripCloseButton(QLabel* strip, std::function<void()> onClosed);

}  // namespace ui
