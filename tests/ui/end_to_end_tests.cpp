// The whole job the way a user does it: open the demo disk image, SCAN each
// of its three volumes, tick everything found, Recover into a folder, and
// compare every deleted file with its original; and a user's round of
// preview, search, save and a single file recovered under a new name.
#include <QApplication>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

#include "core/file_systems.h"
#include "model/file_properties.h"
#include "demo_disk.h"
#include "ui/file_browser_page.h"
#include "ui/folder_tree_model.h"
#include "ui/home_page.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/preview_dialog.h"
#include "ui/save/save_destination_dlg.h"
#include "ui/search_file_dlg.h"
#include "ui/texts.h"

namespace {

QByteArray Sha256(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&f);
  return hash.result().toHex();
}

// The recovered copy of `relative` (a path on the volume) below `folder`.
// FAT keeps no first character of a deleted short name, so a file known
// only by its short name comes back with another first character: such a
// name is matched on the rest of its letters, as the demo script does.
QString FindRecovered(const QString& folder, const QString& relative) {
  const QString dir = QFileInfo(relative).path();
  const QString base = QFileInfo(relative).fileName();
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  QString loose;
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.endsWith("/" + relative)) return path;
    const QFileInfo info(path);
    if (info.path().endsWith("/" + dir) && info.fileName().size() == base.size() &&
        info.fileName().mid(1).compare(base.mid(1), Qt::CaseInsensitive) == 0)
      loose = path;
  }
  return loose;
}

// Runs `act` on the next window that `current` (QApplication's
// activeModalWidget or activePopupWidget) gives as a T, once it is shown
// (within 20 s); the test goes on into the code that shows it.
template <typename T>
void OnNext(QWidget* (*current)(), std::function<void(T*)> act) {
  auto* timer = new QTimer;
  auto deadline = std::make_shared<QElapsedTimer>();
  deadline->start();
  QObject::connect(timer, &QTimer::timeout, [timer, deadline, current, act] {
    auto* window = qobject_cast<T*>(current());
    const bool found = window && window->isVisible();
    if (!found && deadline->elapsed() <= 20000) return;
    timer->stop();
    timer->deleteLater();
    if (found) act(window);
  });
  timer->start(20);
}

// The node of that name below `node`, depth first: a folder or a file.
CFileNode* FindNode(CFileNode* node, const QString& name, bool folder) {
  for (CFileNode* c = node->FirstChild(); c; c = c->NextSibling()) {
    const IFileProperties* p = c->GetProperties();
    if (p && IsFolder(*p) == folder && QString::fromStdU16String(std::u16string(NameOf(*p))) == name) return c;
    if (CFileNode* found = FindNode(c, name, folder)) return found;
  }
  return nullptr;
}

// The row of a list whose name column reads `name`.
QModelIndex RowNamed(QTreeView* view, const QString& name) {
  for (int r = 0; r < view->model()->rowCount(); ++r)
    if (view->model()->index(r, 0).data().toString() == name) return view->model()->index(r, 0);
  return {};
}

}  // namespace

class EndToEndTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    qputenv("BRONTALIX_NO_MESSAGE_BOX", "1");
    core::RegisterFileSystems();
    ui::CUndeletePartiPage::SetListMachineDisks(false);
  }

  void RecoversEveryDeletedFileOfTheDemoDisk() {
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(uitest::MakeDemoDisk(work.path()));

    ui::CUndeletePartiPage::ForgetOpenedImages();
    ui::CUndeleteMainFrame frame;
    ui::CUndeletePartiPage* home = uitest::ListedHome(frame);
    QVERIFY(home);
    const QString image = work.filePath("sample-disk.img");
    home->SetImagePicker([image] { return image; });
    QTest::mouseClick(home->OpenImageButton(), Qt::LeftButton);
    QCOMPARE(home->VolumeCount(), 3);

    // The deleted files, volume by volume, as the maker wrote them down.
    QFile list(work.filePath("deleted.txt"));
    QVERIFY(list.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<int, QStringList> deleted;
    for (const QString& line : QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts))
      deleted[line.section('\t', 0, 0).toInt()].append(line.section('\t', 1));
    QCOMPARE(deleted.size(), 3);

    int exact = 0, total = 0;
    for (int volume = 1; volume <= 3; ++volume) {
      QTest::mouseClick(home->ScanButton(volume - 1), Qt::LeftButton);
      auto* browser = qobject_cast<ui::CUndeleteFileBrowserPage*>(frame.Controller().TopPage());
      QVERIFY2(browser, qPrintable(QString("volume %1 opened no browser").arg(volume)));
      QVERIFY(browser->MessageStrip().contains("deepscan"));

      // Everything ticked from the top of the tree, with the space bar.
      QTreeView* tree = browser->FolderTree();
      tree->setFocus();
      tree->setCurrentIndex(tree->model()->index(0, 0));
      QTest::keyClick(tree, Qt::Key_Space);
      QCOMPARE(tree->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

      const QString destination = work.filePath(QString("recovered/%1").arg(volume));
      QVERIFY(QDir().mkpath(destination));
      browser->SetFolderPicker([destination] { return destination; });
      QTest::mouseClick(browser->Wizard().next, Qt::LeftButton);

      for (const QString& relative : deleted[volume]) {
        ++total;
        const QString found = FindRecovered(destination, relative);
        const QString original = work.filePath(QString("originals/%1/%2").arg(volume).arg(relative));
        if (!found.isEmpty() && Sha256(found) == Sha256(original))
          ++exact;
        else
          qWarning("not recovered byte-exact: volume %d %s", volume, qPrintable(relative));
      }
      // Back home without the question: the answer is the default (No) here,
      // so the page is left through the controller.
      frame.Controller().GoHome();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCOMPARE(exact, total);
    QCOMPARE(total, 15);
  }

  // A user's round on one volume: a double click on a deleted picture
  // opens its preview on the picture tab; Search Files for "*.jpg" with
  // Auto select ticks what it finds and lists it in the search tab; Recover
  // asks where to save, the path typed into the destination dialog, and the
  // saved pictures are byte-exact; then one file is recovered alone, from
  // its row's context menu, under a name typed into the save dialog.
  void SearchPreviewSaveAndRecoverOneFile() {
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(uitest::MakeDemoDisk(work.path()));
    // The deleted pictures of the first volume, and where their originals are.
    QFile list(work.filePath("deleted.txt"));
    QVERIFY(list.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList pictures;
    for (const QString& line : QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts))
      if (line.section('\t', 0, 0) == "1" && line.endsWith(".jpg", Qt::CaseInsensitive)) pictures << line.section('\t', 1);
    QVERIFY(!pictures.isEmpty());

    ui::CUndeleteMainFrame frame;
    ui::CUndeleteFileBrowserPage* browser = uitest::ScanDemoVolume(frame, work.path());
    QVERIFY(browser);

    // The folder of the first picture, opened in the tree; a double click on its row.
    const QString folderName = QFileInfo(pictures.first()).path().section('/', -1);
    CFileNode* folder = FindNode(browser->Root(), folderName, true);
    QVERIFY(folder);
    QVERIFY(browser->SelectFolder(folder));
    QTreeView* files = browser->FileList();
    const QModelIndex row = RowNamed(files, QFileInfo(pictures.first()).fileName());
    QVERIFY(row.isValid());
    int previewTab = -1;
    ui::SetPreviewRunner([&](ui::DRFilePreviewDlg& dialog) { previewTab = dialog.Tabs()->currentIndex(); });
    const QPoint at = files->visualRect(row).center();
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, at);
    ui::SetPreviewRunner({});
    QCOMPARE(previewTab, int(ui::DRFilePreviewDlg::kPictureTab));

    // Search Files: "*.jpg", Auto select, OK.
    browser->SetSearchDialogRunner([](ui::CSearchFileDlg& dialog) {
      dialog.show();
      QTest::keyClicks(dialog.NameEdit(), "*.jpg");
      // On the box itself: the check box is wider than its label.
      QTest::mouseClick(dialog.AutoSelectCheck(), Qt::LeftButton, {}, QPoint(8, dialog.AutoSelectCheck()->height() / 2));
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
      return dialog.result();
    });
    QTest::mouseClick(browser->CommandButton(ui::CUndeleteFileBrowserPage::kCmdSearchFiles), Qt::LeftButton);
    QCOMPARE(browser->Tabs()->currentIndex(), 1);
    QTreeView* found = browser->SearchList();
    QCOMPARE(found->model()->rowCount(), int(pictures.size()));
    for (int r = 0; r < found->model()->rowCount(); ++r) {
      QVERIFY(found->model()->index(r, 0).data().toString().endsWith(".jpg", Qt::CaseInsensitive));
      QCOMPARE(found->model()->index(r, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }
    QVERIFY2(browser->StatusText().contains(QString("in %1 files.").arg(pictures.size())), qPrintable(browser->StatusText()));

    // Recover: the destination dialog, answered by typing the path and OK.
    const QString destination = work.filePath("saved");
    QVERIFY(QDir().mkpath(destination));
    bool askedWhere = false;
    OnNext<ui::CSelPathSaveFilesDlg>(&QApplication::activeModalWidget, [&](ui::CSelPathSaveFilesDlg* where) {
      askedWhere = true;
      where->PathEdit()->clear();
      QTest::keyClicks(where->PathEdit(), destination);
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      QTest::keyClick(where->PathEdit(), Qt::Key_Return);
      if (where->isVisible()) where->reject();
    });
    QTest::mouseClick(browser->Wizard().next, Qt::LeftButton);
    QVERIFY(askedWhere);
    for (const QString& relative : pictures) {
      const QString saved = FindRecovered(destination, relative);
      QVERIFY2(!saved.isEmpty(), qPrintable(relative));
      QCOMPARE(Sha256(saved), Sha256(work.filePath("originals/1/" + relative)));
    }

    // One file alone, under a new name, from its row's context menu.
    const QString renamed = work.filePath("my holiday.jpg");
    // Each step closes what it cannot drive, so that a fault fails the test
    // rather than leaving a menu or dialog waiting for ever.
    OnNext<QMenu>(&QApplication::activePopupWidget, [](QMenu* menu) {
      for (QAction* action : menu->actions())
        if (action->text() == "Recover This File...") menu->setActiveAction(action);
      if (menu->activeAction() == nullptr) menu->close();
      QTest::keyClick(menu, Qt::Key_Return);
    });
    OnNext<QFileDialog>(&QApplication::activeModalWidget, [&](QFileDialog* dialog) {
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      if (name == nullptr) {
        dialog->reject();
        return;
      }
      // Typed into the field only once it has the keyboard, as a user's typing
      // would be: while the dialog's window is still being activated, the
      // dialog takes each path it recognises on the way ("/", "/tmp", ...) as
      // a selected row, and Enter would open that folder instead of saving.
      if (!QTest::qWaitForWindowActive(dialog, 10000)) qWarning("the save dialog never became active");
      name->setFocus(Qt::OtherFocusReason);
      name->clear();
      QTest::keyClicks(name, renamed);
      // The name's completion list may have opened while typing; Enter is the dialog's.
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      QTest::keyClick(name, Qt::Key_Return);
      if (dialog->isVisible()) dialog->reject();
    });
    const QRect rowRect = found->visualRect(found->model()->index(0, 0));
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, rowRect.center(), found->viewport()->mapToGlobal(rowRect.center()));
    QCoreApplication::sendEvent(found->viewport(), &menuEvent);
    QTRY_VERIFY(QFileInfo::exists(renamed));
    QCOMPARE(ui::LastSkippedMessage(), ui::Text(329));
    QCOMPARE(Sha256(renamed), Sha256(work.filePath("originals/1/" + pictures.first())));

    frame.Controller().GoHome();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

QTEST_MAIN(EndToEndTest)
#include "end_to_end_tests.moc"
