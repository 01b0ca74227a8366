// The file browser page, driven the way a user drives it: a folder tree and
// a list over a small found-files tree, check boxes, the head bar, the find
// dialog, and Recover into a folder.
#include <QApplication>
#include <QDirIterator>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>
#include <string>

#include "core/file_systems.h"
#include "core/operations.h"
#include "core/volumes.h"
#include "model/file_properties.h"
#include "model/results_root.h"
#include "support/sha256.h"
#include "support/test_support.h"
#include "ui/file_browser_page.h"
#include "ui/file_list_model.h"
#include "ui/folder_tree_model.h"
#include "ui/list_model.h"
#include "ui/search_file_dlg.h"

#include "test_tree.h"

namespace {

using testtree::SampleTree;

QString NameAt(ui::ListModelAdapter* adapter, int viewRow) {
  return adapter->data(adapter->index(viewRow, ui::FileListModel::kColName)).toString();
}

QStringList Names(ui::ListModelAdapter* adapter) {
  QStringList names;
  for (int r = 0; r < adapter->rowCount(); ++r) names << NameAt(adapter, r);
  return names;
}

int ViewRowOf(ui::ListModelAdapter* adapter, const QString& name) {
  for (int r = 0; r < adapter->rowCount(); ++r)
    if (NameAt(adapter, r) == name) return r;
  return -1;
}

// A double click as a user makes it: the press that sets the pressed row,
// then the double click (QTest's widget double click sends only the latter).
void DoubleClick(QAbstractItemView* view, const QModelIndex& index) {
  const QPoint at = view->visualRect(index).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

// Clicks the check box of a list row, where the view draws it.
void ClickCheckBox(QTreeView* view, const QModelIndex& index) {
  QStyleOptionViewItem option;
  option.initFrom(view->viewport());
  option.rect = view->visualRect(index);
  option.features =
      QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
  option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
  const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
}

Qt::CheckState TreeCheck(ui::CUndeleteFileBrowserPage& page, CFileNode* folder) {
  return page.TreeModel()->IndexOf(folder).data(Qt::CheckStateRole).value<Qt::CheckState>();
}

// A home page that only counts what it is asked.
struct NoHome : ui::IGotoFileBrowserPage {
  bool GoToFileBrowser(FileTreePtr<>, std::shared_ptr<const core::ChosenVolume>) override { return false; }
};

}  // namespace

class BrowserTests : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ui::CUndeleteFileBrowserPage> ShowPage(SampleTree& t) {
    auto page = std::make_unique<ui::CUndeleteFileBrowserPage>(std::move(t.root), nullptr, nullptr);
    page->resize(970, 680);
    page->show();
    page->activateWindow();
    if (!QTest::qWaitForWindowActive(page.get())) qWarning("the page's window is not active");
    page->SelectFolder(t.vol);
    return page;
  }

 private slots:
  void initTestCase() {
    qputenv("BRONTALIX_NO_MESSAGE_BOX", "1");
    core::RegisterFileSystems();
  }

  // Ticking a folder row's check box ticks its subtree; its ancestors show
  // partly ticked in the tree, and the status line follows.
  void tickingAFolderRow() {
    SampleTree t;
    CFileNode *docs = t.docs, *sub = t.sub, *vol = t.vol;
    auto page = ShowPage(t);
    QCOMPARE(page->StatusText(), QString("Total 660.0 B in 5 files, Selected 0.000 B in 0 files."));
    ui::ListModelAdapter* list = page->CurrentAdapter();
    ClickCheckBox(page->FileList(), list->index(ViewRowOf(list, "Docs"), 0));
    QCOMPARE(CheckStateOf(docs), CHECK_SELECTED);
    QCOMPARE(CheckStateOf(sub->FirstChild()), CHECK_SELECTED);
    QCOMPARE(TreeCheck(*page, sub), Qt::Checked);
    QCOMPARE(TreeCheck(*page, vol), Qt::PartiallyChecked);
    QCOMPARE(TreeCheck(*page, page->Root()), Qt::PartiallyChecked);
    QCOMPARE(list->data(list->index(ViewRowOf(list, "Docs"), 0), Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::Checked);
    QCOMPARE(page->StatusText(), QString("Total 660.0 B in 5 files, Selected 600.0 B in 3 files."));

    // Space on a tree folder toggles it through the same selection.
    page->FolderTree()->setFocus();
    page->FolderTree()->setCurrentIndex(page->TreeModel()->IndexOf(sub));
    QTest::keyClick(page->FolderTree(), Qt::Key_Space);
    QCOMPARE(CheckStateOf(sub), CHECK_NONE);
    QCOMPARE(TreeCheck(*page, docs), Qt::PartiallyChecked);
    QCOMPARE(page->StatusText(), QString("Total 660.0 B in 5 files, Selected 300.0 B in 2 files."));
  }

  // Select All and Deselect All tick the rows of the current list; the bulk
  // ticking of a list of nodes leaves states and counters as one-by-one would.
  void selectAndDeselectAll() {
    SampleTree t;
    CFileNode* docs = t.docs;
    auto page = ShowPage(t);
    page->SelectFolder(docs);
    QTest::mouseClick(page->CommandButton(ui::CUndeleteFileBrowserPage::kCmdSelectAll), Qt::LeftButton);
    QCOMPARE(page->StatusText(), QString("Total 660.0 B in 5 files, Selected 600.0 B in 3 files."));
    QCOMPARE(TreeCheck(*page, docs), Qt::Checked);
    QTest::mouseClick(page->CommandButton(ui::CUndeleteFileBrowserPage::kCmdDeselectAll), Qt::LeftButton);
    QCOMPARE(page->StatusText(), QString("Total 660.0 B in 5 files, Selected 0.000 B in 0 files."));
    QCOMPARE(TreeCheck(*page, docs), Qt::Unchecked);

    SampleTree u;
    ui::SetCheckStateOfRows(u.root.get(), {u.a, u.c}, CHECK_SELECTED);
    QCOMPARE(CheckStateOf(u.sub), CHECK_SELECTED);
    QCOMPARE(CheckStateOf(u.docs), CHECK_PARTLY);
    QCOMPARE(CheckStateOf(u.root.get()), CHECK_PARTLY);
    QVERIFY(u.root->Stats() == CountSelection(u.root.get()));
    QCOMPARE(u.root->Stats().selectedFiles, 2u);
    ui::SetCheckStateOfRows(u.root.get(), {u.vol}, CHECK_SELECTED);
    QCOMPARE(CheckStateOf(u.root.get()), CHECK_SELECTED);
    QCOMPARE(u.root->Stats().selectedBytes, uint64_t{660});
  }

  // Double-clicking a folder row walks into it; Backspace and Up go back.
  void walkingTheTree() {
    SampleTree t;
    CFileNode *docs = t.docs, *vol = t.vol, *sub = t.sub;
    auto page = ShowPage(t);
    ui::ListModelAdapter* list = page->CurrentAdapter();
    const QModelIndex docsRow = list->index(ViewRowOf(list, "Docs"), 0);
    DoubleClick(page->FileList(), docsRow);
    QCOMPARE(page->SelectedFolder(), docs);
    QCOMPARE(Names(page->CurrentAdapter()), QStringList({"Sub", "a.txt", "b.doc"}));
    // A double click on a file changes nothing (the preview comes later).
    list = page->CurrentAdapter();
    DoubleClick(page->FileList(), list->index(1, 0));
    QCOMPARE(page->SelectedFolder(), docs);

    page->SelectFolder(sub);
    page->FileList()->setFocus();
    QTest::keyClick(page->FileList(), Qt::Key_Backspace);
    QCOMPARE(page->SelectedFolder(), docs);
    QTest::mouseClick(page->CommandButton(ui::CUndeleteFileBrowserPage::kCmdUp), Qt::LeftButton);
    QCOMPARE(page->SelectedFolder(), vol);
    QCOMPARE(page->Tabs()->tabText(0), QString("Vol"));
    QTest::mouseClick(page->CommandButton(ui::CUndeleteFileBrowserPage::kCmdUp), Qt::LeftButton);
    QCOMPARE(page->SelectedFolder(), static_cast<CFileNode*>(page->Root()));
    QTest::mouseClick(page->CommandButton(ui::CUndeleteFileBrowserPage::kCmdUp), Qt::LeftButton);
    QCOMPARE(page->SelectedFolder(), static_cast<CFileNode*>(page->Root()));  // nothing above the top
  }

  // Sorting by size, either way, keeps folders ahead of files.
  void sortingBySizeKeepsFoldersFirst() {
    SampleTree t;
    auto page = ShowPage(t);
    QHeaderView* header = page->FileList()->header();
    const int sizeX = header->sectionViewportPosition(ui::FileListModel::kColSize) + 10;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(sizeX, header->height() / 2));
    const QStringList first = Names(page->CurrentAdapter());
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(sizeX, header->height() / 2));
    const QStringList second = Names(page->CurrentAdapter());
    const QStringList ascending{"Empty", "Docs", "y.jpg", "z.bin"};
    const QStringList descending{"Docs", "Empty", "z.bin", "y.jpg"};
    QVERIFY2((first == ascending && second == descending) || (first == descending && second == ascending),
             qPrintable(first.join(',') + " / " + second.join(',')));
    // The order holds in the next folder shown.
    page->SelectFolder(page->Root()->FirstChild()->FirstChild());
    QCOMPARE(page->CurrentAdapter()->rowCount(), 3);
    QCOMPARE(NameAt(page->CurrentAdapter(), 0), QString("Sub"));
  }

  // Thumbnail switches the current tab's view and is remembered per tab;
  // Search Files with an empty name fills the search tab with every file.
  void thumbnailAndSearchTab() {
    SampleTree t;
    auto page = ShowPage(t);
    page->SetSearchDialogRunner([](ui::CSearchFileDlg& dialog) {
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
      return dialog.result();
    });
    QTest::mouseClick(page->CommandButton(ui::CUndeleteFileBrowserPage::kCmdThumbnail), Qt::LeftButton);
    QVERIFY(page->ShowsThumbnails());
    QVERIFY(page->ThumbnailView()->isVisible());
    QCOMPARE(page->ThumbnailView()->model(), page->CurrentAdapter());
    QTest::mouseClick(page->CommandButton(ui::CUndeleteFileBrowserPage::kCmdSearchFiles), Qt::LeftButton);
    QCOMPARE(page->Tabs()->currentIndex(), 1);
    QCOMPARE(page->Tabs()->tabText(1), QString("Search Files (*) "));
    QVERIFY(!page->ShowsThumbnails());
    QCOMPARE(page->CurrentAdapter()->rowCount(), 5);
    page->Tabs()->setCurrentIndex(0);
    QVERIFY(page->ShowsThumbnails());
    QTest::mouseClick(page->CommandButton(ui::CUndeleteFileBrowserPage::kCmdThumbnail), Qt::LeftButton);
    QVERIFY(page->FileList()->isVisible());
  }

  // Down to the main window's smallest client area nothing makes the page
  // wider or taller, so Back and Next stay in view.
  void fitsTheSmallestWindow() {
    SampleTree t;
    auto page = ShowPage(t);
    page->resize(610, 480);
    QCoreApplication::processEvents();
    QCOMPARE(page->size(), QSize(610, 480));
    QVERIFY(page->minimumSizeHint().width() <= 610);
    QVERIFY(page->minimumSizeHint().height() <= 480);
    QVERIFY(page->rect().contains(page->Wizard().next->geometry()));
    QVERIFY(page->rect().contains(page->Wizard().back->geometry()));
  }

  // Find Next with an empty name visits every file in turn, on through the
  // tree, then says it went round; options and refused texts.
  void findFile() {
    SampleTree t;
    auto page = ShowPage(t);
    QTest::mouseClick(page->CommandButton(ui::CUndeleteFileBrowserPage::kCmdFindFile), Qt::LeftButton);
    ui::CFindFileDlg* dialog = page->FindDialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QString("Find file by name"));
    auto findNext = [&] {
      QTest::mouseClick(dialog->FindNextButton(), Qt::LeftButton);
      ui::ListModelAdapter* list = page->CurrentAdapter();
      QAbstractItemView* view = page->FileList();
      return NameAt(list, view->currentIndex().row());
    };
    QStringList found;
    for (int i = 0; i < 5; ++i) {
      found << findNext();
      QCOMPARE(dialog->LastOutcome(), ui::FindOutcome::kFound);
    }
    QCOMPARE(found, QStringList({"y.jpg", "z.bin", "a.txt", "b.doc", "c.txt"}));
    findNext();
    QCOMPARE(dialog->LastOutcome(), ui::FindOutcome::kWentRound);

    // Match Case and Whole Word, typed and ticked as a user does.
    page->SelectFolder(page->Root()->FirstChild());
    QTest::keyClicks(dialog->NameEdit(), "A.TXT");
    QTest::mouseClick(dialog->MatchCase(), Qt::LeftButton);
    findNext();
    QCOMPARE(dialog->LastOutcome(), ui::FindOutcome::kNotFound);
    QTest::mouseClick(dialog->MatchCase(), Qt::LeftButton);
    QCOMPARE(findNext(), QString("a.txt"));
    dialog->NameEdit()->setText("b");
    QTest::mouseClick(dialog->WholeWord(), Qt::LeftButton);
    QCOMPARE(findNext(), QString("b.doc"));
    dialog->NameEdit()->setText("doc");
    findNext();
    QCOMPARE(page->SelectedFolder(), t.docs);
    dialog->NameEdit()->setText("a:b");
    findNext();
    QCOMPARE(dialog->LastOutcome(), ui::FindOutcome::kRefused);
    QTest::mouseClick(dialog->CloseButton(), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
  }

  // The message strip's link runs the deep scan; an empty text hides it.
  void messageStripLink() {
    SampleTree t;
    NoHome home;
    auto volume = std::make_shared<const core::ChosenVolume>();
    ui::CUndeleteFileBrowserPage page(std::move(t.root), volume, &home);
    int runs = 0;
    page.SetDeepScanRunner(
        [&](QWidget* from, std::shared_ptr<const core::ChosenVolume> v, ui::IGotoFileBrowserPage& h) {
          ++runs;
          QCOMPARE(from, &page);
          QCOMPARE(v, volume);
          QCOMPARE(&h, &home);
        });
    page.resize(970, 680);
    page.show();
    page.SetMessageStrip(R"(No more? Try a <a href="deepscan">deep scan</a>.)");
    QList<QLabel*> labels = page.findChildren<QLabel*>();
    QLabel* stripLabel = nullptr;
    for (QLabel* l : labels)
      if (l->text() == page.MessageStrip()) stripLabel = l;
    QVERIFY(stripLabel && stripLabel->isVisible());
    Q_EMIT stripLabel->linkActivated("deepscan");
    QCOMPARE(runs, 1);
    QTest::mouseClick(page.CommandButton(ui::kCmdDeepScan), Qt::LeftButton);
    QCOMPARE(runs, 2);
    page.SetMessageStrip(QString());
    QVERIFY(!stripLabel->isVisible());
  }

  // A volume read through its exFAT backup boot region says so at the head
  // of the message strip, whatever text the strip is given after it.
  void volumeNotesHeadTheMessageStrip() {
    testsupport::TempDir tmp;
    QCOMPARE(testsupport::RunCommand("bash " + testsupport::ShellQuote(testsupport::FixturesDir() +
                                                                      "/make-fs-over-fs-images.sh") +
                                     " " + testsupport::ShellQuote(tmp.path())),
             0);
    core::VolumeListing listing;
    auto volume = std::make_shared<core::ChosenVolume>();
    std::string error;
    QVERIFY2(core::ResolveVolume(tmp.File("exfat-main-gone.img"), {}, listing, *volume, error), error.c_str());
    SampleTree t;
    ui::CUndeleteFileBrowserPage page(std::move(t.root), volume, nullptr);
    page.resize(970, 680);
    page.show();
    QLabel* strip = nullptr;
    for (QLabel* l : page.findChildren<QLabel*>())
      if (l->text().contains("backup boot region")) strip = l;
    QVERIFY2(!core::VolumeNotes(volume->item).empty(), volume->source.c_str());
    QVERIFY(strip && strip->isVisible());
    QVERIFY(page.MessageStrip().isEmpty());
    page.SetMessageStrip("12 files found");
    QCOMPARE(strip->text(), QString("The main boot region of this exFAT volume is damaged; the volume is read from its "
                                    "backup boot region.<br>12 files found"));
    QCOMPARE(page.MessageStrip(), QString("12 files found"));
  }

  // Recover writes the ticked files byte for byte into the chosen folder;
  // with nothing ticked it writes nothing.
  void recoverIntoAFolder() {
    testsupport::TempDir tmp;
    const std::string image = testsupport::Unpack(testsupport::FixturesDir() + "/fat/fat16.img.gz", tmp.path());
    QVERIFY(!image.empty());
    core::VolumeListing listing;
    auto volume = std::make_shared<core::ChosenVolume>();
    std::string error;
    QVERIFY2(core::ResolveVolume(image, {}, listing, *volume, error), error.c_str());
    FileTreePtr<> tree = core::ReadDeletedFiles(*volume, nullptr, {}, error);
    QVERIFY2(tree, error.c_str());

    ui::CUndeleteFileBrowserPage page(std::move(tree), volume, nullptr);
    page.resize(970, 680);
    page.show();
    QTemporaryDir destination;
    int asked = 0;
    page.SetFolderPicker([&] {
      ++asked;
      return destination.path();
    });
    QTest::mouseClick(page.Wizard().next, Qt::LeftButton);
    QCOMPARE(asked, 0);  // nothing ticked: refused before asking
    QVERIFY(QDir(destination.path()).isEmpty());

    // Tick "Trash Folder" in the tree.
    CFileNode* trash = nullptr;
    for (CFileNode* n = page.Root()->FirstChild()->FirstChild(); n; n = n->NextSibling())
      if (ui::NodeDisplayName(n) == "Trash Folder") trash = n;
    QVERIFY(trash);
    QVERIFY(page.TreeModel()->setData(page.TreeModel()->IndexOf(trash), Qt::Checked, Qt::CheckStateRole));
    QTest::mouseClick(page.CommandButton(ui::kCmdNext), Qt::LeftButton);
    QCOMPARE(asked, 1);
    QVERIFY(page.isEnabled());

    const std::map<QString, std::string> expected = {
        {"Trash Folder/Alpha.txt", "5b5730e0023e7602112d2f8d9fe00ee2558c30fdcb072e23d88ed22288f1164a"},
        {"Trash Folder/b photo.jpg", "464f78da9a5f5df6521a047f05140591c1c2c86c3fbc5a815dd03245f33f5947"},
        {"Trash Folder/Sub Folder/Charlie.bin", "021ad687ff1b87e615d3e4cfb61d00ce7ef999e7dd381d89944120e4a2773e31"},
    };
    std::map<QString, std::string> saved;
    QDirIterator it(destination.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const qsizetype at = path.indexOf("/Trash Folder/");
      QVERIFY2(at >= 0, qPrintable(path));
      saved[path.mid(at + 1)] = testsupport::Sha256Hex(testsupport::ReadFile(path.toStdString()));
    }
    QVERIFY(saved == expected);
  }
};

int main(int argc, char** argv) {
  // Times are shown as stored: a zone far from UTC shows any conversion.
  qputenv("TZ", "Asia/Tokyo");
  QApplication application(argc, argv);
  BrowserTests tests;
  return QTest::qExec(&tests, argc, argv);
}
#include "browser_tests.moc"
