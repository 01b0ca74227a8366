// The whole job the way a user does it: open the demo disk image, SCAN each
// of its three volumes, tick everything found, Recover into a folder, and
// compare every deleted file with its original.
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include "core/file_systems.h"
#include "demo_disk.h"
#include "ui/file_browser_page.h"
#include "ui/folder_tree_model.h"
#include "ui/home_page.h"
#include "ui/main_frame.h"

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
};

QTEST_MAIN(EndToEndTest)
#include "end_to_end_tests.moc"
