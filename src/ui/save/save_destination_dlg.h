// "Select path to save files": where the ticked files go. OK checks the
// destination in a fixed order, each refusal with its own message, then
// runs the save behind "Saving files" and shows the summary.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "common/file_system_type.h"
#include "core/volumes.h"
#include "model/file_node.h"
#include "ui/progress_dialogs.h"

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QTreeView;

namespace ui {

class CRecoveringDlg;

// Why a destination path cannot be used; each has its message.
enum class PathCheck {
  kOk = 0,
  kNotWritable = 7,  // a read-only mount, a CD, or the probe file cannot be made
  kInvalidPath = 4,  // a "." or ".." step
  kNotAbsolute = 8,
  kInvalidSymbol = 10,  // a character the destination's file system cannot hold
  kTooLong = 11,
  kEmpty = 12,
};
// The path checks: length, form, the characters the file system of the
// nearest existing folder takes, and writability (a probe file made and
// removed in the folder when it exists).
PathCheck CheckDestination(const QString& path);
// The numbered text of a refusal.
int PathCheckText(PathCheck check);

// The file system of the mount holding `path` (or its nearest existing
// folder): FAT (FS_FAT32 for every FAT), NTFS, exFAT, else FS_UNKNOWN.
FileSystemType DestinationFileSystem(const QString& path);

class CSelPathSaveFilesDlg : public QDialog {
  Q_OBJECT

 public:
  CSelPathSaveFilesDlg(CFileSystemNode* root, std::shared_ptr<const core::ChosenVolume> volume, QWidget* parent);
  ~CSelPathSaveFilesDlg() override;

  // Instead of showing the dialog, exec() takes the path from `answer` and
  // goes on as OK does (an empty answer cancels); tests and scripted runs.
  void SetAnswer(std::function<QString()> answer);
  // The same-source question and Cancel of the progress dialog go through `ask`.
  void SetAsk(AskFunction ask);
  // Called with the progress dialog before its save starts (tests).
  void SetBeforeSave(std::function<void(CRecoveringDlg&)> hook);

  int exec() override;
  void accept() override;

  // The checks of OK in order, with their messages; 0 when the destination
  // passed, else the number of the text the refusal showed (328 when the
  // user chose not to save on the source disk).
  int CheckAll(const QString& path);

  // After the dialog: the folder the save produced (empty without a save),
  // and how many ticked files were passed over for having no data left.
  QString SavedFolder() const;
  uint64_t NoDataFiles() const;

  void SetPath(const QString& path);
  QLineEdit* PathEdit() const;
  QString SelectionLine() const;
  QString SpaceLine() const;
  QTreeView* FolderTree() const;

 private:
  void RefreshSpace(const QString& path);
  void SaveTo(const QString& path);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ui
