/*
 * Shows a recovered file tree as a page: a head bar of command buttons, a message strip, tabs for
 * the folder tree with its list, the Search Files results and, after a deep scan, the partitions
 * found, and a status line. Impl holds every widget and the shared state. The folder tree's
 * current row drives ShowFolder, which swaps the folder pane's model. Any check toggle runs
 * OnCheckChanged to repaint the tree, both lists and the totals. Buttons, shortcuts and strip
 * links all meet in OnCommand. Find Next walks the current list, then the folder tree in
 * pre-order, and goes round to where it began.
 */
#include "ui/file_browser_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "common/file_system_type.h"
#include "common/format.h"
#include "search/file_mask.h"
#include "ui/candidate_list_model.h"
#include "ui/deep_scan_flow.h"
#include "ui/file_list_model.h"
#include "ui/folder_tree_model.h"
#include "ui/list_model.h"
#include "ui/message_box.h"
#include "ui/preview_dialog.h"
#include "ui/save/save_destination_dlg.h"
#include "ui/save/single_recover.h"
#include "ui/search_file_dlg.h"
#include "ui/texts.h"
#include "ui/ui_text.h"

namespace ui {
namespace {

const QColor kPageBackground(0xEF, 0xF3, 0xF7);
const QColor kHeadBar(0xFF, 0xFF, 0xFF);
constexpr int kHeadBarHeight = 51;
constexpr int kTreeWidth = 230;

QString SizeText(uint64_t bytes) { return QString::fromStdString(FormatSizeText(bytes)); }

}  // namespace

// One tab's lists: the details and the thumbnails over the same adapter.
struct ListPane {
  QStackedWidget* stack = nullptr;
  QTreeView* details = nullptr;
  DRThumbnailCtrl* icons = nullptr;
  ListModelAdapter* adapter = nullptr;
  // Which page of the stack is shown: the details at index 0 when false, the thumbnails at index 1
  // when true. View and ToggleThumbnails follow it.
  bool thumbnails = false;

  QAbstractItemView* View() const {
    return thumbnails ? static_cast<QAbstractItemView*>(icons) : static_cast<QAbstractItemView*>(details);
  }
  // SetPaneModel only ever gives an adapter a FileListModel, so this downcast holds. It is null
  // before a pane gets its first model.
  FileListModel* Model() const { return adapter ? static_cast<FileListModel*>(&adapter->Model()) : nullptr; }
};

// The page's state behind its pointer. The widgets here are owned by their Qt parents, not by
// Impl; root and volume are owned here.
struct CUndeleteFileBrowserPage::Impl {
  FileTreePtr<> root;
  std::shared_ptr<const core::ChosenVolume> volume;
  IGotoFileBrowserPage* home = nullptr;
  // One cache is shared by every FileListModel of both panes, so it outlives each folder switch.
  std::shared_ptr<FileTypeCache> types = std::make_shared<FileTypeCache>();
  std::function<QString()> pickFolder;
  // By default Deep Scan runs RunDeepScan with no dialog hooks; SetDeepScanRunner replaces it.
  DeepScanRunner deepScan = [](QWidget* page, std::shared_ptr<const core::ChosenVolume> scanned,
                               IGotoFileBrowserPage& goTo) { RunDeepScan(page, std::move(scanned), goTo); };
  // By default the search dialog runs modally; a replacement answers with its own result code.
  SearchDialogRunner searchDialog = [](CSearchFileDlg& dialog) { return dialog.exec(); };

  QWidget* headBar = nullptr;
  // The head bar's natural width with texts beside icons, measured before its layout drops its
  // size constraint; resizeEvent compares the page width with it.
  int headBarFullWidth = 0;
  // Pairs of command and button in head bar order, searched by CommandButton and restyled by
  // resizeEvent.
  std::vector<std::pair<int, QToolButton*>> buttons;
  QLabel* hint = nullptr;
  QLabel* strip = nullptr;
  QString stripText;    // what SetMessageStrip was given
  QString volumeNotes;  // the volume's notes, each a line of the strip before that text
  QTabWidget* tabs = nullptr;
  QSplitter* splitter = nullptr;
  QTreeView* tree = nullptr;
  FolderTreeModel* treeModel = nullptr;
  ListPane folderPane;
  ListPane searchPane;
  QLabel* legendCompressed = nullptr;
  QLabel* legendEncrypted = nullptr;
  QLabel* statusTotal = nullptr;
  QLabel* statusSelected = nullptr;
  QPointer<CFindFileDlg> findDialog;  // belongs to the window: it may go first

  // A deep scan's page: what the scan found and the candidate on show.
  std::shared_ptr<DeepScanFindings> findings;
  // The candidate number whose tree this page shows; 0 when the files were found by their contents
  // alone.
  int shownCandidate = 0;
  QWidget* candidatePane = nullptr;
  QTreeView* candidateList = nullptr;
  ListModelAdapter* candidateAdapter = nullptr;

  // The find dialog's search: its criteria and the first file it found.
  QString findText;
  bool findCase = false;
  bool findWhole = false;
  // The first file FindNext focused under the current criteria; reaching it again means the search
  // went round. It is cleared when the criteria change and when the find dialog is opened.
  CFileNode* firstMatch = nullptr;

  // Only tab 1 is the search pane. The folder tab and the partitions tab both answer the folder
  // pane.
  ListPane& CurrentPane() { return tabs->currentIndex() == 1 ? searchPane : folderPane; }
  const ListPane& CurrentPane() const { return tabs->currentIndex() == 1 ? searchPane : folderPane; }
};

CUndeleteFileBrowserPage::CUndeleteFileBrowserPage(FileTreePtr<> root, std::shared_ptr<const core::ChosenVolume> volume,
                                                   IGotoFileBrowserPage* home, QWidget* parent)
    : CBasePage(parent), d_(std::make_unique<Impl>()) {
  d_->root = std::move(root);
  d_->volume = std::move(volume);
  d_->home = home;
  // A damaged boot region or a second file system's superblock says how far
  // the tree can be trusted: it heads the message strip for the page's life.
  if (d_->volume)
    for (const std::string& note : core::VolumeNotes(d_->volume->item))
      d_->volumeNotes += QString::fromStdString(note).toHtmlEscaped() + QStringLiteral("<br>");

  // Children take this font unless they set their own, as the wizard buttons do.
  QFont tahoma("Tahoma");
  tahoma.setPixelSize(12);
  setFont(tahoma);

  // Both builders must run before the layout below, which places the hint, strip and tabs they
  // create.
  BuildHeadBar();
  BuildPanes();
  auto* body = new QVBoxLayout;
  body->setContentsMargins(8, 4, 8, 5);
  body->setSpacing(4);
  body->addWidget(d_->hint);
  body->addWidget(d_->strip);
  body->addWidget(d_->tabs, 1);
  // With no text yet, the strip shows the volume notes alone, or stays hidden when there are none.
  SetMessageStrip({});
  // The footer goes into the body after the tabs, so the status line and legend sit under the
  // lists.
  BuildFooter(body);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(d_->headBar);
  layout->addLayout(body, 1);

  // Wizard: Back leaves (asking first), Next saves the ticked files.
  Wizard().next->setText(UiText("Recover"));
  Wizard().next->setToolTip(UiText("Check the files you want to recover and click to save."));
  Wizard().back->show();
  Wizard().next->show();
  // The base page created the wizard buttons before any of these widgets, so later siblings would
  // be drawn over them; raise puts them back on top.
  Wizard().next->raise();
  Wizard().back->raise();

  auto* up = new QShortcut(QKeySequence(Qt::Key_Backspace), this);
  // Backspace works wherever the focus is inside the page, not only on the page widget itself.
  up->setContext(Qt::WidgetWithChildrenShortcut);
  connect(up, &QShortcut::activated, this, [this] { OnCommand(kCmdUp); });

  // A check toggled in the folder tree repaints both lists and recounts the status line.
  d_->treeModel->SetOnToggled([this](CFileNode*) { OnCheckChanged(); });
  // Every change of the tree's current row rebuilds the folder list, including those made by
  // SelectFolder, Up, Find Next and the start-up selection below.
  connect(d_->tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { ShowFolder(d_->treeModel->NodeOf(current)); });

  // The search tab starts with an empty list, so its adapter, and with it its views' models, exist
  // before any command can reach them.
  SetPaneModel(d_->searchPane, std::make_unique<FileListModel>(Root(), std::vector<CFileNode*>{}, d_->types));
  // Setting the current row fires currentChanged, which fills the folder list. An empty tree has
  // no row to select, so the list is built for no folder instead.
  const QModelIndex top = d_->treeModel->index(0, 0);
  if (top.isValid()) {
    d_->tree->expand(top);
    // A single volume under the made-up root is what the user came for.
    const QModelIndex only = d_->treeModel->rowCount(top) == 1 ? d_->treeModel->index(0, 0, top) : QModelIndex();
    if (only.isValid()) d_->tree->expand(only);
    d_->tree->setCurrentIndex(only.isValid() ? only : top);
  } else {
    ShowFolder(nullptr);
  }
  // Counted once here; from now on OnCheckChanged keeps the totals current.
  RefreshStatus();
}

void CUndeleteFileBrowserPage::BuildHeadBar() {
  d_->headBar = new QWidget(this);
  d_->headBar->setFixedHeight(kHeadBarHeight);
  auto* bar = new QHBoxLayout(d_->headBar);
  bar->setContentsMargins(8, 4, 8, 4);
  bar->setSpacing(2);
  struct HeadBarButton {
    int command;
    QString text;
    QString tip;
    QStyle::StandardPixmap icon;
  };
  const HeadBarButton headBarButtons[] = {
      {kCmdThumbnail, UiText("Thumbnail"), UiText("Toggle files list in Thumbnail mode."),
       QStyle::SP_FileDialogListView},
      {kCmdSearchFiles, UiText("Search Files"), UiText("Generate a list of files matching specific criteria."),
       QStyle::SP_FileDialogContentsView},
      {kCmdFindFile, UiText("Find File"), UiText("Locate file in the list by its name."),
       QStyle::SP_FileDialogDetailedView},
      {kCmdUp, UiText("Up"), UiText("Move up to the parent folder (Backspace)."), QStyle::SP_FileDialogToParent},
      {kCmdSelectAll, UiText("Select All"), UiText("Select all items in the files list."),
       QStyle::SP_DialogApplyButton},
      {kCmdDeselectAll, UiText("Deselect All"), UiText("Deselect all items in the files list."),
       QStyle::SP_DialogDiscardButton},
      {kCmdNext, UiText("Recover"), UiText("Check the files you want to recover and click to save."),
       QStyle::SP_DialogSaveButton},
      {kCmdDeepScan, Text(400), Text(401), QStyle::SP_DriveHDIcon},
  };
  // Each button sends its command through OnCommand, as the wizard buttons do. A spacing after Up
  // and after Deselect All splits the bar into groups.
  for (const HeadBarButton& button : headBarButtons) {
    auto* b = new QToolButton(d_->headBar);
    b->setText(button.text);
    b->setToolTip(button.tip);
    b->setIcon(style()->standardIcon(button.icon));
    b->setIconSize(QSize(20, 20));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    // Copied into a local so that the lambda captures the int by value, not something tied to the
    // array, which ends with this function.
    const int command = button.command;
    connect(b, &QToolButton::clicked, this, [this, command] { OnCommand(command); });
    bar->addWidget(b);
    if (command == kCmdUp || command == kCmdDeselectAll) bar->addSpacing(12);
    d_->buttons.emplace_back(command, b);
  }
  bar->addStretch(1);
  // The head bar never makes the page wider than the window: when the
  // buttons with their texts do not fit, they show their icons alone (the
  // tooltips still say what each does).
  d_->headBarFullWidth = bar->sizeHint().width();
  // Without these the layout's minimum would be the full width, and it would hold the page and
  // window at least that wide.
  bar->setSizeConstraint(QLayout::SetNoConstraint);
  d_->headBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  d_->headBar->setMinimumWidth(0);
}

void CUndeleteFileBrowserPage::BuildPanes() {
  // Hint line and message strip.
  d_->hint = new QLabel(UiText("Double click on the file to preview; select files to recover"), this);
  d_->hint->setStyleSheet("color: #505050;");
  d_->strip = new QLabel(this);
  d_->strip->setTextFormat(Qt::RichText);
  d_->strip->setWordWrap(true);
  d_->strip->setStyleSheet("QLabel { background: #FFF8DC; border: 1px solid #E0D8B0; padding: 4px; }");
  d_->strip->hide();
  // The strip's links are plain names handled here, not addresses to open.
  connect(d_->strip, &QLabel::linkActivated, this, [this](const QString& link) {
    if (link == QLatin1String("deepscan")) {
      OnCommand(kCmdDeepScan);
    } else if (link == QLatin1String("candidates") && d_->candidatePane != nullptr) {
      d_->tabs->setCurrentWidget(d_->candidatePane);
    } else if (link.startsWith(QLatin1String("candidate:"))) {
      // The text after the 10 characters of "candidate:" is the number. A malformed one converts
      // to 0, which OpenCandidate ignores.
      OpenCandidate(link.mid(10).toInt());
    }
  });
  AddStripCloseButton(d_->strip, {});

  // The folder tab: the folder tree beside the folder's list. The search tab:
  // the list of what Search Files found.
  d_->tabs = new QTabWidget(this);
  d_->tabs->setDocumentMode(true);
  d_->tabs->tabBar()->setElideMode(Qt::ElideRight);
  // The splitter becomes tab 0 and the search pane tab 1; CurrentPane, ShowFolder and RunSearch
  // rely on that order.
  d_->splitter = new QSplitter(Qt::Horizontal, d_->tabs);
  d_->tree = new QTreeView(d_->splitter);
  d_->tree->setHeaderHidden(true);
  d_->tree->setUniformRowHeights(true);
  // The model reads the tree through a plain pointer; Impl owns the root for the page's whole
  // life.
  d_->treeModel = new FolderTreeModel(d_->root.get(), this);
  d_->tree->setModel(d_->treeModel);
  d_->splitter->addWidget(d_->tree);
  BuildListPane(d_->folderPane, d_->splitter);
  d_->splitter->addWidget(d_->folderPane.stack);
  d_->splitter->setStretchFactor(0, 0);
  d_->splitter->setStretchFactor(1, 1);
  // Starting widths only: the stretch factors give any extra width to the list and keep the tree
  // at its size.
  d_->splitter->setSizes({kTreeWidth, 700});
  // ShowFolder titles this tab with the name of the folder on show.
  d_->tabs->addTab(d_->splitter, QString());
  BuildListPane(d_->searchPane, d_->tabs);
  d_->tabs->addTab(d_->searchPane.stack, UiText("Search Files"));
}

void CUndeleteFileBrowserPage::BuildListPane(ListPane& pane, QWidget* parentWidget) {
  pane.stack = new QStackedWidget(parentWidget);
  pane.details = new QTreeView(pane.stack);
  pane.details->setRootIsDecorated(false);
  pane.details->setItemsExpandable(false);
  pane.details->setUniformRowHeights(true);
  pane.details->setAllColumnsShowFocus(true);
  pane.details->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The indicator is set before sorting is enabled, so the first sort is by column 0, ascending.
  pane.details->header()->setSortIndicator(0, Qt::AscendingOrder);
  pane.details->setSortingEnabled(true);
  // Column widths come from the model's columns in SetPaneModel, so the last column does not
  // stretch over them.
  pane.details->header()->setStretchLastSection(false);
  // The thumbnail view gets the device through an aliasing shared_ptr that owns the whole volume,
  // so neither the volume nor its device goes away while a loader still reads.
  pane.icons = new DRThumbnailCtrl(pane.stack);
  // The thumbnails are read from the scanned device, which stays open
  // while any pane's loader may still read from it.
  if (d_->volume && d_->volume->device)
    pane.icons->SetDevice(std::shared_ptr<IStorageDev>(d_->volume, d_->volume->device.get()));
  // Index 0 is the details and index 1 the thumbnails, matching ListPane::thumbnails.
  pane.stack->addWidget(pane.details);
  pane.stack->addWidget(pane.icons);
  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(pane.details), static_cast<QAbstractItemView*>(pane.icons)}) {
    // The lambda holds a reference to the pane, which lives in Impl as long as the page. View rows
    // go through ModelRow to the model's row before the node is looked up.
    connect(view, &QAbstractItemView::doubleClicked, this, [this, &pane](const QModelIndex& index) {
      if (!pane.adapter || !index.isValid()) return;
      CFileNode* node = pane.Model()->Node(pane.adapter->ModelRow(index.row()));
      if (node == nullptr) return;
      // A folder opens in the folder tab, even when it is double-clicked in the search list; a
      // file opens a preview.
      if (IsFolderNode(node)) {
        SelectFolder(node);
      } else {
        PreviewFile(node);
      }
    });
    // A file's row offers to recover that one file under a name of its own.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, &pane, view](const QPoint& at) {
      const QModelIndex index = view->indexAt(at);
      if (!pane.adapter || !index.isValid()) return;
      CFileNode* node = pane.Model()->Node(pane.adapter->ModelRow(index.row()));
      if (node == nullptr || IsFolderNode(node)) return;
      QMenu menu(view);
      QAction* recover = menu.addAction(UiText("Recover This File..."));
      // Only the chosen action recovers; a menu dismissed without a choice does nothing. The
      // window, not the page, is passed on.
      if (menu.exec(view->viewport()->mapToGlobal(at)) == recover) RecoverOneFile(window(), d_->volume, node);
    });
  }
}

void CUndeleteFileBrowserPage::BuildFooter(QVBoxLayout* body) {
  d_->legendCompressed = new QLabel(UiText("Blue text represent Compressed file"), this);
  d_->legendCompressed->setStyleSheet("color: #0000FF;");
  d_->legendEncrypted = new QLabel(UiText("Green text represent Encrypted file"), this);
  d_->legendEncrypted->setStyleSheet("color: #00A000;");
  d_->statusTotal = new QLabel(this);
  d_->statusSelected = new QLabel(this);

  // The status line across the page; below it, left of Back and Next
  // (which the base page places itself), the legend in two short lines, so
  // that nothing is cut off down to the window's smallest width.
  auto* status = new QHBoxLayout;
  status->setSpacing(0);
  status->addWidget(d_->statusTotal);
  status->addWidget(d_->statusSelected);
  status->addStretch(1);
  QFont small = font();
  small.setPixelSize(11);
  auto* legend = new QVBoxLayout;
  legend->setSpacing(0);
  for (QLabel* l : {d_->legendCompressed, d_->legendEncrypted}) {
    l->setFont(small);
    legend->addWidget(l);
  }
  auto* bottom = new QHBoxLayout;
  bottom->addLayout(legend);
  bottom->addStretch(1);
  // Room for Back and Next: two buttons of 103 pixels, the 17-pixel gap and the 8-pixel right
  // margin of CWizardBtnGroup::Place, 231 in all, so the legend never runs under them.
  bottom->addSpacing(2 * CWizardBtnGroup::kWidth + 17 + 8);
  body->addLayout(status);
  body->addLayout(bottom);
}

// The find dialog is the window's child and refers to this page, so it is deleted here. The tabs
// hold every view, and those must go while Impl's tree still exists, because d_ is freed before
// QWidget deletes the page's children.
CUndeleteFileBrowserPage::~CUndeleteFileBrowserPage() {
  // The views go before the models and the tree they show.
  delete d_->findDialog;
  delete d_->tabs;
}

void CUndeleteFileBrowserPage::SetPaneModel(ListPane& pane, std::unique_ptr<FileListModel> model) {
  // The user's column widths stay when the list shows another folder.
  std::vector<int> widths;
  // Old widths are carried over only when the new adapter has as many columns; otherwise each
  // column starts at its own default width.
  if (pane.adapter)
    for (int i = 0; i < pane.adapter->columnCount(); ++i) widths.push_back(pane.details->header()->sectionSize(i));
  ListModelAdapter* old = pane.adapter;
  // setModel gives each view a new selection model without deleting the old one, so both are kept
  // here and deleted after the switch.
  QItemSelectionModel* oldDetails = pane.details->selectionModel();
  QItemSelectionModel* oldIcons = pane.icons->selectionModel();

  pane.adapter = new ListModelAdapter(std::move(model), FileListModel::Columns(), this);
  connect(pane.adapter, &ListModelAdapter::checkToggled, this, [this] { OnCheckChanged(); });
  pane.details->setModel(pane.adapter);
  pane.icons->setModel(pane.adapter);
  const std::vector<ListColumn>& columns = pane.adapter->Columns();
  for (size_t i = 0; i < columns.size(); ++i)
    pane.details->header()->resizeSection(static_cast<int>(i),
                                          widths.size() == columns.size() ? widths[i] : columns[i].width);
  // The old adapter goes last, once no view and no selection model refers to it.
  delete oldDetails;
  delete oldIcons;
  delete old;
}

// Each folder change makes a fresh model and adapter; the tab takes the folder's name, or stays
// blank for none.
void CUndeleteFileBrowserPage::ShowFolder(CFileNode* folder) {
  SetPaneModel(d_->folderPane, std::make_unique<FileListModel>(Root(), folder, d_->types));
  d_->tabs->setTabText(0, folder ? NodeDisplayName(folder) : QString());
  d_->tabs->setTabToolTip(0, d_->tabs->tabText(0));
}

CFileNode* CUndeleteFileBrowserPage::SelectedFolder() const { return d_->treeModel->NodeOf(d_->tree->currentIndex()); }

// False when the node has no row in the folder tree. Tab 0 is brought forward first, and setting
// the current row fires ShowFolder, which fills the list.
bool CUndeleteFileBrowserPage::SelectFolder(CFileNode* folder) {
  const QModelIndex index = d_->treeModel->IndexOf(folder);
  if (!index.isValid()) return false;
  d_->tabs->setCurrentIndex(0);
  d_->tree->setCurrentIndex(index);
  d_->tree->scrollTo(index);
  return true;
}

// Checks live on the nodes shared by the tree and both lists, so every view repaints after any
// toggle.
void CUndeleteFileBrowserPage::OnCheckChanged() {
  d_->treeModel->RepaintChecks();
  for (ListPane* pane : {&d_->folderPane, &d_->searchPane})
    if (pane->adapter) pane->adapter->RepaintAll();
  RefreshStatus();
}

// Totals and selection are counted over the whole tree, not just the folder on show; without a
// tree both read zero.
void CUndeleteFileBrowserPage::RefreshStatus() {
  SelectionStats stats;
  if (Root() != nullptr) Root()->GetStats(&stats);
  d_->statusTotal->setText(UiFormat("Total %s in %d files, ", {SizeText(stats.bytes), QString::number(stats.files)}));
  d_->statusSelected->setText(
      UiFormat("Selected %s in %d files.", {SizeText(stats.selectedBytes), QString::number(stats.selectedFiles)}));
}

QString CUndeleteFileBrowserPage::StatusText() const { return d_->statusTotal->text() + d_->statusSelected->text(); }

// Both views share one adapter, so an index taken from one view is valid in the other.
void CUndeleteFileBrowserPage::ToggleThumbnails() {
  ListPane& pane = d_->CurrentPane();
  const QModelIndex current = pane.View()->currentIndex();
  pane.thumbnails = !pane.thumbnails;
  pane.stack->setCurrentIndex(pane.thumbnails ? 1 : 0);
  // The focused file stays focused in the other view.
  if (current.isValid()) {
    pane.View()->setCurrentIndex(current);
    pane.View()->scrollTo(current);
  }
}

void CUndeleteFileBrowserPage::SetCheckOfAllRows(uint8_t state) {
  ListPane& pane = d_->CurrentPane();
  FileListModel* model = pane.Model();
  // With an empty list or no tree nothing is changed, and the repaint is skipped.
  if (model == nullptr || Root() == nullptr || model->GetRowCount() == 0) return;
  if (model->Folder() != nullptr) {
    // Every row of a folder's list is the folder's whole content.
    Root()->SetCheckState(model->Folder(), false, state);
  } else {
    // A search list holds nodes scattered through the tree, so the rows are set one by one.
    SetCheckStateOfRows(Root(), model->Nodes(), state);
  }
  OnCheckChanged();
}

void CUndeleteFileBrowserPage::OnCommand(int command) {
  switch (command) {
    case kCmdThumbnail:
      ToggleThumbnails();
      return;
    case kCmdSearchFiles:
      RunSearch();
      return;
    case kCmdFindFile:
      // The dialog is made once and kept. The QPointer turns null if the window deletes it first,
      // and then a new one is made.
      if (d_->findDialog == nullptr) d_->findDialog = new CFindFileDlg(*this, window());
      // Every opening of the dialog starts a fresh round of Find Next.
      d_->firstMatch = nullptr;
      d_->findDialog->show();
      d_->findDialog->raise();
      d_->findDialog->activateWindow();
      return;
    case kCmdUp: {
      CFileNode* folder = SelectedFolder();
      // A folder with no parent has nowhere to go up to, so Up does nothing there.
      if (folder != nullptr && folder->Parent() != nullptr) SelectFolder(folder->Parent());
      return;
    }
    case kCmdSelectAll:
      SetCheckOfAllRows(CHECK_SELECTED);
      return;
    case kCmdDeselectAll:
      SetCheckOfAllRows(CHECK_NONE);
      return;
    case kCmdNext:
      Recover();
      return;
    case kCmdDeepScan:
      // It needs a page to go to, a volume to scan and a runner; otherwise the command is dropped.
      if (d_->home != nullptr && d_->volume && d_->deepScan) d_->deepScan(this, d_->volume, *d_->home);
      return;
    default:
      // Back, Home and any other command go to the base page.
      CBasePage::OnCommand(command);
  }
}

void CUndeleteFileBrowserPage::SetDeepScanFindings(std::shared_ptr<DeepScanFindings> findings, int shown) {
  // The findings are set at most once: a null set, or a page that already has findings, keeps what
  // it has.
  if (!findings || d_->findings) return;
  d_->findings = std::move(findings);
  d_->shownCandidate = shown;
  // The partitions tab is added only when the pass found candidates; the strip is refreshed either
  // way.
  if (!d_->findings->Candidates().empty()) {
    d_->candidatePane = new QWidget(d_->tabs);
    auto* layout = new QVBoxLayout(d_->candidatePane);
    layout->setContentsMargins(0, 4, 0, 0);
    auto* hint =
        new QLabel(UiText("Double click a partition to open its files on a page of their own; Back returns here."),
                   d_->candidatePane);
    hint->setWordWrap(true);
    hint->setStyleSheet("color: #505050;");
    d_->candidateList = new QTreeView(d_->candidatePane);
    d_->candidateList->setObjectName("candidates");
    d_->candidateList->setRootIsDecorated(false);
    d_->candidateList->setItemsExpandable(false);
    d_->candidateList->setUniformRowHeights(true);
    d_->candidateList->setAllColumnsShowFocus(true);
    d_->candidateList->setSelectionMode(QAbstractItemView::SingleSelection);
    d_->candidateList->header()->setStretchLastSection(true);
    d_->candidateAdapter = new ListModelAdapter(std::make_unique<CandidateListModel>(d_->findings, shown),
                                                CandidateListModel::Columns(), this);
    d_->candidateList->setModel(d_->candidateAdapter);
    const std::vector<ListColumn>& columns = d_->candidateAdapter->Columns();
    for (size_t i = 0; i < columns.size(); ++i)
      d_->candidateList->header()->resizeSection(static_cast<int>(i), columns[i].width);
    auto* open = new QPushButton(UiText("Open"), d_->candidatePane);
    open->setObjectName("openCandidate");
    // Maps the list's current row to its candidate number; 0 when no row is current, which
    // OpenCandidate ignores.
    auto selectedNumber = [this] {
      const QModelIndex at = d_->candidateList->currentIndex();
      if (!at.isValid()) return 0;
      return static_cast<CandidateListModel&>(d_->candidateAdapter->Model())
          .NumberAt(d_->candidateAdapter->ModelRow(at.row()));
    };
    connect(open, &QPushButton::clicked, this, [this, selectedNumber] { OpenCandidate(selectedNumber()); });
    connect(d_->candidateList, &QAbstractItemView::doubleClicked, this,
            [this, selectedNumber] { OpenCandidate(selectedNumber()); });
    auto* row = new QHBoxLayout;
    row->addWidget(hint, 1);
    row->addWidget(open);
    layout->addLayout(row);
    layout->addWidget(d_->candidateList, 1);
    d_->tabs->addTab(d_->candidatePane, UiText("Partitions found"));
    // The candidate on show is the current row.
    for (int r = 0; r < d_->candidateAdapter->rowCount(); ++r) {
      const auto& model = static_cast<CandidateListModel&>(d_->candidateAdapter->Model());
      // NumberAt answers 0 for no candidate, so a shown of 0 must not match it.
      if (model.NumberAt(d_->candidateAdapter->ModelRow(r)) == shown && shown != 0)
        d_->candidateList->setCurrentIndex(d_->candidateAdapter->index(r, 0));
    }
    // A tree with no file in it has nothing to look at: the list of the
    // candidates is where the user goes next.
    SelectionStats stats;
    if (Root() != nullptr) Root()->GetStats(&stats);
    if (stats.files == 0) d_->tabs->setCurrentWidget(d_->candidatePane);
  }
  RefreshDeepScan();
}

// Runs after the findings are set and on every show, so counts noted by a candidate page opened on
// top appear here after Back.
void CUndeleteFileBrowserPage::RefreshDeepScan() {
  if (!d_->findings) return;
  // The Files column reads the findings live, so repainting the list is enough to bring it up to
  // date.
  if (d_->candidateAdapter != nullptr) d_->candidateAdapter->RepaintAll();
  const std::vector<core::DeepScanCandidate>& candidates = d_->findings->Candidates();
  auto describe = [&](int number) -> std::pair<QString, QString> {
    // at() throws rather than reading past the list when number - 1 is out of range.
    const core::DeepScanCandidate& c = candidates.at(static_cast<size_t>(number) - 1);
    return {QString::fromUtf8(FileSystemTypeName(c.fileSystemType)), QString::number(c.firstSector)};
  };
  SelectionStats stats;
  if (Root() != nullptr) Root()->GetStats(&stats);
  const QString files = QString::number(stats.files);
  const int shown = d_->shownCandidate;
  QString html;
  if (shown >= 1 && static_cast<size_t>(shown) <= candidates.size()) {
    // The sentence is escaped as a whole before any anchor is appended, so only the anchors added
    // here are markup.
    const auto [type, sector] = describe(shown);
    html = UiFormat("The deep scan found %d files in partition %d (%s at sector %s).",
                    {files, QString::number(shown), type, sector})
               .toHtmlEscaped();
  } else if (!candidates.empty()) {
    html = UiFormat(
               "No partition the deep scan found stands for this volume: the %d files shown were found by their "
               "contents.",
               {files})
               .toHtmlEscaped();
  } else {
    html = UiFormat("The deep scan found %d files by their contents and no partition.", {files}).toHtmlEscaped();
  }
  if (!candidates.empty()) {
    html += " <a href=\"candidates\">" +
            UiFormat("See the partitions found (%d)", {QString::number(candidates.size())}).toHtmlEscaped() + "</a>";
  }
  // Example: 12 files shown here and another partition noted with 30 gives 30 / 2 = 15, which is
  // above 12, so a line with an open link follows.
  if (const int richer = d_->findings->RicherCandidate(shown, stats.files); richer != 0) {
    const auto [type, sector] = describe(richer);
    html += "<br>" +
            UiFormat("Partition %d (%s at sector %s) holds %d files:",
                     {QString::number(richer), type, sector, QString::number(d_->findings->FilesOf(richer))})
                .toHtmlEscaped() +
            QString(" <a href=\"candidate:%1\">").arg(richer) + UiText("open it").toHtmlEscaped() + "</a>";
  }
  // SetMessageStrip puts the volume notes before this text.
  SetMessageStrip(html);
}

// The candidate's tree opens on a page of its own over this one and shares these findings, so
// counts noted there show here too.
void CUndeleteFileBrowserPage::OpenCandidate(int number) {
  if (!d_->findings || d_->home == nullptr || number < 1) return;
  OpenDeepScanCandidate(this, d_->volume, d_->findings, number, *d_->home);
}

QTreeView* CUndeleteFileBrowserPage::CandidateList() const { return d_->candidateList; }

void CUndeleteFileBrowserPage::showEvent(QShowEvent* event) {
  CBasePage::showEvent(event);
  RefreshDeepScan();
}

bool CUndeleteFileBrowserPage::ConfirmLeave() {
  // A tree with no top-level child has nothing to lose, so the page is left without asking.
  if (Root() == nullptr || Root()->FirstChild() == nullptr) return true;
  return ConfirmLeaveFoundFiles(this);
}

void CUndeleteFileBrowserPage::SetMessageStrip(const QString& html) {
  d_->stripText = html;
  // With no text, the notes' trailing break is dropped so that the strip ends on the last note.
  // Example: notes "A<br>" and no text show "A", while notes "A<br>" and text "B" show "A<br>B".
  const QString shown = html.isEmpty() && d_->volumeNotes.endsWith(QLatin1String("<br>"))
                            ? d_->volumeNotes.chopped(4)
                            : d_->volumeNotes + html;
  d_->strip->setText(shown);
  // The strip is hidden only when there are neither notes nor text.
  d_->strip->setVisible(!shown.isEmpty());
}

// Answers the text last given, without the volume notes before it.
QString CUndeleteFileBrowserPage::MessageStrip() const { return d_->stripText; }

CFileSystemNode* CUndeleteFileBrowserPage::Root() const { return d_->root.get(); }

const std::shared_ptr<const core::ChosenVolume>& CUndeleteFileBrowserPage::Volume() const { return d_->volume; }

// A picker set here answers the save dialog's folder question in Recover.
void CUndeleteFileBrowserPage::SetFolderPicker(std::function<QString()> picker) { d_->pickFolder = std::move(picker); }

void CUndeleteFileBrowserPage::SetDeepScanRunner(DeepScanRunner runner) { d_->deepScan = std::move(runner); }

void CUndeleteFileBrowserPage::SetSearchDialogRunner(SearchDialogRunner runner) {
  d_->searchDialog = std::move(runner);
}

// nullptr for a command that has no head bar button.
QToolButton* CUndeleteFileBrowserPage::CommandButton(int command) const {
  for (const auto& [id, button] : d_->buttons)
    if (id == command) return button;
  return nullptr;
}

QTabWidget* CUndeleteFileBrowserPage::Tabs() const { return d_->tabs; }
QTreeView* CUndeleteFileBrowserPage::FolderTree() const { return d_->tree; }
FolderTreeModel* CUndeleteFileBrowserPage::TreeModel() const { return d_->treeModel; }
QTreeView* CUndeleteFileBrowserPage::FileList() const { return d_->folderPane.details; }
DRThumbnailCtrl* CUndeleteFileBrowserPage::ThumbnailView() const { return d_->folderPane.icons; }
QTreeView* CUndeleteFileBrowserPage::SearchList() const { return d_->searchPane.details; }
ListModelAdapter* CUndeleteFileBrowserPage::CurrentAdapter() const { return d_->CurrentPane().adapter; }
FileListModel* CUndeleteFileBrowserPage::CurrentListModel() const { return d_->CurrentPane().Model(); }
bool CUndeleteFileBrowserPage::ShowsThumbnails() const { return d_->CurrentPane().thumbnails; }
CFindFileDlg* CUndeleteFileBrowserPage::FindDialog() const { return d_->findDialog; }

void CUndeleteFileBrowserPage::PreviewFile(CFileNode* file) {
  // Without a volume the preview is given a null device.
  OpenPreview(this, d_->volume ? d_->volume->device.get() : nullptr, file);
}

void CUndeleteFileBrowserPage::resizeEvent(QResizeEvent* event) {
  CBasePage::resizeEvent(event);
  // The buttons show icons alone while the page is narrower than the width measured in
  // BuildHeadBar, and their texts again once it is wide enough.
  const Qt::ToolButtonStyle style =
      width() >= d_->headBarFullWidth ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly;
  for (const auto& [command, button] : d_->buttons) button->setToolButtonStyle(style);
}

// The head bar is a plain widget, so the page paints the band behind it and the line under it.
void CUndeleteFileBrowserPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kPageBackground);
  p.fillRect(QRect(0, 0, width(), kHeadBarHeight), kHeadBar);
  p.setPen(QColor(0xD0, 0xD0, 0xD0));
  p.drawLine(0, kHeadBarHeight - 1, width(), kHeadBarHeight - 1);
}

// --- Find Next ---

namespace {

// The folder after `folder` in pre-order (first subfolder, next sibling,
// the parent's next sibling ...), round to `top` after the last one.
CFileNode* NextFolder(CFileNode* folder, CFileNode* top) {
  // A folder with a subfolder goes down to the first one.
  for (CFileNode* c = folder->FirstChild(); c != nullptr; c = c->NextSibling())
    if (IsFolderNode(c)) return c;
  // Otherwise the walk climbs until an ancestor has a later folder sibling, stopping at top so
  // that it never leaves top's subtree.
  for (CFileNode* a = folder; a != nullptr && a != top; a = a->Parent())
    for (CFileNode* s = a->NextSibling(); s != nullptr; s = s->NextSibling())
      if (IsFolderNode(s)) return s;
  // Past the last folder the walk returns to top, so FindNext's loop comes back round to the
  // folder it started from.
  return top;
}

bool IsMatchingFile(const CFileNode* node, const FileMask& mask) {
  const IFileProperties* p = node != nullptr ? node->GetProperties() : nullptr;
  // Folders never match, and neither does a node without properties.
  return p != nullptr && !IsFolder(*p) && mask.Matches(NameOf(*p));
}

// The first view row in [from, to) of the pane's list whose file matches; -1.
int FirstMatchingRow(const ListPane& pane, int from, int to, const FileMask& mask) {
  const FileListModel* model = pane.Model();
  if (model == nullptr) return -1;
  // A start below 0 is raised to 0. Rows are view rows, mapped to the model's rows before each
  // node is tested.
  for (int row = std::max(from, 0); row < to; ++row)
    if (IsMatchingFile(model->Node(pane.adapter->ModelRow(row)), mask)) return row;
  return -1;
}

}  // namespace

FindOutcome CUndeleteFileBrowserPage::FocusFound(ListPane& pane, int viewRow) {
  CFileNode* node = pane.Model()->Node(pane.adapter->ModelRow(viewRow));
  // Reaching the first match of the round again means every match has been seen once.
  if (node == d_->firstMatch) return FindOutcome::kWentRound;
  // The first hit of a round is remembered; later hits only move the focus.
  if (d_->firstMatch == nullptr) d_->firstMatch = node;
  QAbstractItemView* view = pane.View();
  const QModelIndex index = pane.adapter->index(viewRow, 0);
  // The found row becomes the only selection and the current row, then scrolls into view.
  view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(index);
  return FindOutcome::kFound;
}

FindOutcome CUndeleteFileBrowserPage::FindNext(const QString& text, bool matchCase, bool wholeWord) {
  // An empty text searches for every file.
  const std::u16string name = text.isEmpty() ? std::u16string(u"*") : text.toStdU16String();
  if (!IsSearchableNameText(name)) return FindOutcome::kRefused;
  const FileMask mask = FileMask::ForName(name, matchCase, wholeWord);
  if (!mask.IsValid()) return FindOutcome::kRefused;
  // New criteria start a new round, so an old first match cannot end it.
  if (text != d_->findText || matchCase != d_->findCase || wholeWord != d_->findWhole) {
    d_->findText = text;
    d_->findCase = matchCase;
    d_->findWhole = wholeWord;
    d_->firstMatch = nullptr;
  }

  ListPane& pane = d_->CurrentPane();
  if (pane.adapter == nullptr) return FindOutcome::kNotFound;
  const QModelIndex focused = pane.View()->currentIndex();
  // The search begins after the focused row, or at the top when nothing is focused.
  const int start = focused.isValid() ? focused.row() + 1 : 0;
  int row = FirstMatchingRow(pane, start, pane.adapter->rowCount(), mask);
  if (row >= 0) return FocusFound(pane, row);

  // On the folder tab the search goes on through the tree, from the folder
  // shown, round to the top, and back to the folder shown.
  CFileNode* shown = &pane == &d_->folderPane ? SelectedFolder() : nullptr;
  if (shown != nullptr) {
    // Folders with no matching file directly inside are passed over without being shown. A folder
    // that holds one is selected, which rebuilds the list in view order for the search.
    for (CFileNode* f = NextFolder(shown, Root()); f != shown; f = NextFolder(f, Root())) {
      bool holdsMatch = false;
      for (CFileNode* c = f->FirstChild(); c != nullptr && !holdsMatch; c = c->NextSibling())
        holdsMatch = IsMatchingFile(c, mask);
      if (!holdsMatch) continue;
      SelectFolder(f);
      row = FirstMatchingRow(pane, 0, pane.adapter->rowCount(), mask);
      if (row >= 0) return FocusFound(pane, row);
    }
  }
  // Round to the start of the list the search began in.
  row = FirstMatchingRow(pane, 0, std::min(start, pane.adapter->rowCount()), mask);
  if (row >= 0) return FocusFound(pane, row);
  // A round that found something earlier but nothing new reports that it went round; otherwise
  // nothing matched.
  return d_->firstMatch != nullptr ? FindOutcome::kWentRound : FindOutcome::kNotFound;
}

// --- Search Files ---

void CUndeleteFileBrowserPage::RunSearch() {
  // Searches from the folder on show, or from the whole tree when no folder is selected.
  CFileNode* start = SelectedFolder();
  if (start == nullptr) start = Root();
  if (start == nullptr || !d_->searchDialog) return;
  std::vector<CFileNode*> found;
  CSearchFileDlg dialog(start, Root(), &found, this);
  // Nothing found (or cancelled): the tab keeps the results it had.
  if (d_->searchDialog(dialog) != QDialog::Accepted || found.empty()) return;
  // Only an accepted search with results replaces the search list, and that tab is brought
  // forward.
  SetPaneModel(d_->searchPane, std::make_unique<FileListModel>(Root(), std::move(found), d_->types));
  d_->tabs->setTabText(1, SearchTabTitle(dialog.SearchText()));
  d_->tabs->setTabToolTip(1, dialog.SearchText());
  d_->tabs->setCurrentIndex(1);
  // Auto select may have ticked files: the tree, the lists and the status line follow.
  OnCheckChanged();
}

// --- Recover ---

void CUndeleteFileBrowserPage::Recover() {
  CFileSystemNode* root = Root();
  SelectionStats stats;
  if (root != nullptr) root->GetStats(&stats);
  // Without ticked files, or without a tree, there is nothing to save.
  if (root == nullptr || stats.selectedFiles == 0) {
    ShowInformation(this, ProductTitle(), UiText("Tick the files you want to recover first."));
    return;
  }
  if (!d_->volume || !d_->volume->device) {
    ShowInformation(this, ProductTitle(), UiText("The volume these files were found on is not open any more."));
    return;
  }
  // The dialog is the window's, not the page's: the page is disabled while
  // the save runs, and a disabled widget takes its child windows with it.
  CSelPathSaveFilesDlg dialog(root, d_->volume, window() != this ? window() : nullptr);
  // A picker set on the page answers the dialog's folder question.
  if (d_->pickFolder) dialog.SetAnswer(d_->pickFolder);
  // The page takes no input while the dialog runs, and it is enabled again however the dialog
  // ends.
  setEnabled(false);
  dialog.exec();
  setEnabled(true);
  // A nonzero NoDataFiles after the save repaints the tree and lists and recounts the status line.
  if (dialog.NoDataFiles() != 0) OnCheckChanged();
}

}  // namespace ui
