// The file browser page: the found files of a scanned volume as a folder
// tree and a list, ticked for saving.
#pragma once

#include <QListView>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <memory>

#include "core/volumes.h"
#include "model/file_node.h"
#include "ui/base_page.h"
#include "ui/find_file_dlg.h"
#include "ui/page_interfaces.h"
#include "ui/thumbnail_view.h"

class QVBoxLayout;

namespace ui {

class CSearchFileDlg;
struct DeepScanFindings;
class FileListModel;
class FolderTreeModel;
class ListModelAdapter;
struct ListPane;

class CUndeleteFileBrowserPage : public CBasePage, public IFileFinder {
  Q_OBJECT

 public:
  // Commands of the head bar (Recover is kCmdNext, Deep Scan kCmdDeepScan).
  static constexpr int kCmdThumbnail = 163;
  static constexpr int kCmdSearchFiles = 164;
  static constexpr int kCmdFindFile = 165;
  static constexpr int kCmdUp = 167;
  static constexpr int kCmdSelectAll = 168;
  static constexpr int kCmdDeselectAll = 169;

  // The page owns the tree. `home` runs GoToFileBrowser for a deep scan's
  // new tree; it outlives the page.
  CUndeleteFileBrowserPage(FileTreePtr<> root, std::shared_ptr<const core::ChosenVolume> volume,
                           IGotoFileBrowserPage* home, QWidget* parent = nullptr);
  ~CUndeleteFileBrowserPage() override;

  // The message strip above the lists: `html` is rich text; an anchor with
  // href "deepscan" sends command 7007. The volume's notes (core::VolumeNotes)
  // stand before it; with no notes, empty hides the strip.
  void SetMessageStrip(const QString& html);
  // The text last given to SetMessageStrip, without the notes.
  QString MessageStrip() const;

  // A deep scan's page: the tree of candidate `shown` (0: the files found by
  // their contents alone). Adds the "Partitions found" tab, where a double
  // click (or Open) builds a candidate's tree onto a page of its own, and
  // writes the strip: what the scan found, a link to that tab, and a link
  // that opens another candidate when it holds far more files.
  void SetDeepScanFindings(std::shared_ptr<DeepScanFindings> findings, int shown);
  // The "Partitions found" list; null on a page of no deep scan.
  QTreeView* CandidateList() const;
  // Builds candidate `number`'s tree and shows it on a page on top of this one.
  void OpenCandidate(int number);

  // Text 190 when the tree holds anything.
  bool ConfirmLeave() override;
  void OnCommand(int command) override;

  CFileSystemNode* Root() const;
  const std::shared_ptr<const core::ChosenVolume>& Volume() const;

  // The folder shown in the folder tab's list; selecting one in the tree
  // rebuilds that list. False for a node that is not a folder of the tree.
  CFileNode* SelectedFolder() const;
  bool SelectFolder(CFileNode* folder);

  // IFileFinder: the find dialog's search, in the current tab's list and
  // then, on the folder tab, on through the tree.
  FindOutcome FindNext(const QString& text, bool matchCase, bool wholeWord) override;

  // Recover takes the destination folder from this instead of showing the
  // destination dialog (its checks, the save and the summary still run on
  // the answer); an empty answer cancels.
  void SetFolderPicker(std::function<QString()> picker);
  // Deep Scan runs RunDeepScan (deep_scan_flow.h) through this; tests put
  // their own in its place.
  using DeepScanRunner =
      std::function<void(QWidget* page, std::shared_ptr<const core::ChosenVolume>, IGotoFileBrowserPage&)>;
  void SetDeepScanRunner(DeepScanRunner runner);
  // Search Files shows its dialog through this (exec() unless replaced):
  // the runner answers QDialog::Accepted when the dialog found files.
  using SearchDialogRunner = std::function<int(CSearchFileDlg&)>;
  void SetSearchDialogRunner(SearchDialogRunner runner);

  // The parts of the page, for tests and the screenshots.
  QToolButton* CommandButton(int command) const;
  QTabWidget* Tabs() const;
  QTreeView* FolderTree() const;
  FolderTreeModel* TreeModel() const;
  // The folder tab's detail list and thumbnail view, and the search tab's list.
  QTreeView* FileList() const;
  DRThumbnailCtrl* ThumbnailView() const;
  QTreeView* SearchList() const;
  // The adapter and model of the current tab's list.
  ListModelAdapter* CurrentAdapter() const;
  FileListModel* CurrentListModel() const;
  // Whether the current tab shows thumbnails.
  bool ShowsThumbnails() const;
  // "Total ... in ... files, Selected ... in ... files."
  QString StatusText() const;
  // Null until Find File first opened it.
  CFindFileDlg* FindDialog() const;

 protected:
  // A double click on a file row: the file's preview (OpenPreview).
  virtual void PreviewFile(CFileNode* file);
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The parts of the page, top to bottom: the head bar's command buttons;
  // the hint, the message strip and the two tabs with their lists; the
  // legend and the status line, added to `body`.
  void BuildHeadBar();
  void BuildPanes();
  void BuildListPane(ListPane& pane, QWidget* parentWidget);
  void BuildFooter(QVBoxLayout* body);
  // The candidates' list and the strip anew (a candidate opened on another
  // page may have counted its files since).
  void RefreshDeepScan();

  void ShowFolder(CFileNode* folder);
  void SetPaneModel(ListPane& pane, std::unique_ptr<FileListModel> model);
  // After any change of ticks: tree, lists and status line.
  void OnCheckChanged();
  void RefreshStatus();
  void ToggleThumbnails();
  void SetCheckOfAllRows(uint8_t state);
  // Search Files: the dialog on the selected folder, its results in the search tab.
  void RunSearch();
  void Recover();
  // Focuses a row of the current tab's list (a view row) for Find Next.
  FindOutcome FocusFound(ListPane& pane, int viewRow);

  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace ui
