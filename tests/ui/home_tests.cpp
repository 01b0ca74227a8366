// The home page driven the way a user drives it: disk images opened, the
// volume list, the "show all" switch, SCAN on volumes that cannot be read,
// and images that are not disks.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <random>
#include <vector>

#include "common/texts.h"
#include "core/file_systems.h"
#include "core/volumes.h"
#include "ui/deep_scan_flow.h"
#include "common/text.h"
#include "test_tree.h"
#include "demo_disk.h"
#include "ui/file_browser_page.h"
#include "ui/home_page.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/ui_text.h"

namespace {

QString g_demo;  // the demo disk: FAT32, NTFS and exFAT partitions

QString MakeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(bytes);
  return path;
}

QByteArray RandomBytes(qsizetype n) {
  std::mt19937 random(1234);
  QByteArray bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Clicks Yes (or OK) in every message box that comes up while it lives, as
// the user would, and keeps their texts; boxes are shown for real meanwhile.
class BoxAnswerer {
 public:
  BoxAnswerer() {
    qunsetenv("BRONTALIX_NO_MESSAGE_BOX");
    timer_.setInterval(50);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      texts << box->text();
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      QTest::mouseClick(yes != nullptr ? yes : box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    timer_.start();
  }
  ~BoxAnswerer() { qputenv("BRONTALIX_NO_MESSAGE_BOX", "1"); }
  BoxAnswerer(const BoxAnswerer&) = delete;
  BoxAnswerer& operator=(const BoxAnswerer&) = delete;

  QStringList texts;

 private:
  QTimer timer_;
};

// The view row of the partitions list whose file system is `type`; -1.
int CandidateRow(QTreeView* list, const QString& type) {
  for (int row = 0; row < list->model()->rowCount(); ++row)
    if (list->model()->index(row, 1).data().toString() == type) return row;
  return -1;
}

}  // namespace

class HomePageTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ui::CUndeleteMainFrame> frame_;
  QTemporaryDir dir_;

  ui::CUndeletePartiPage* Home() const {
    return qobject_cast<ui::CUndeletePartiPage*>(frame_->Controller().Pages().front());
  }

  // A fresh main window listing only `images`.
  ui::CUndeletePartiPage* Open(const QStringList& images) {
    ui::CUndeletePartiPage::ForgetOpenedImages();
    for (const QString& image : images) ui::CUndeletePartiPage::AddImage(image);
    frame_ = std::make_unique<ui::CUndeleteMainFrame>();
    frame_->show();
    ui::CUndeletePartiPage* home = Home();
    if (!QTest::qWaitFor([&] { return home->Listed(); }, 10000)) return nullptr;
    return home;
  }

 private Q_SLOTS:
  void initTestCase() {
    qputenv("BRONTALIX_NO_MESSAGE_BOX", "1");
    core::RegisterFileSystems();
    ui::CUndeletePartiPage::SetListMachineDisks(false);
    QVERIFY(dir_.isValid());
    QVERIFY(uitest::MakeDemoDisk(dir_.path()));
    g_demo = dir_.filePath("sample-disk.img");
  }

  void cleanup() { frame_.reset(); }

  // The page is on screen before the first listing runs; once listed, the
  // demo disk shows its three volumes, each named after its file system, with
  // its size and a SCAN button.
  void ListsTheVolumesOfAnImage() {
    ui::CUndeletePartiPage* home = Open({g_demo});
    QVERIFY(home);
    QCOMPARE(home->VolumeCount(), 3);
    QAbstractItemModelTester tester(home->VolumeList()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(home->VolumeList()->model()->headerData(0, Qt::Horizontal).toString(),
             QString::fromStdString(LoadText(281)));
    const QStringList kinds = {"FAT32", "NTFS", "exFAT"};
    for (int r = 0; r < 3; ++r) {
      const auto* row = home->VolumeRow(r);
      QVERIFY2(row->name.contains(kinds[r]), qPrintable(row->name));
      QVERIFY(row->name.contains("*"));  // an image's volume is mounted nowhere
      QVERIFY(row->bytes > 0);
      QVERIFY(home->ScanButton(r));
      QCOMPARE(home->ScanButton(r)->text(), QString::fromStdString(LoadText(384)));
    }
    // Refresh lists the same volumes again; the other modes' commands do nothing.
    QTest::mouseClick(home->RefreshButton(), Qt::LeftButton);
    QCOMPARE(home->VolumeCount(), 3);
    for (int command : {138, 139, 140}) home->OnCommand(command);
    QCOMPARE(home->VolumeCount(), 3);
    QCOMPARE(frame_->Controller().Pages().size(), size_t{1});
  }

  // "Show all volumes and disks" adds each disk as a whole; SCAN on it says
  // there is no file system to read and offers the deep scan (declined here:
  // the page stays).
  void ShowAllAddsWholeDisks() {
    ui::CUndeletePartiPage* home = Open({g_demo});
    QVERIFY(home);
    QTest::mouseClick(home->ShowAllSwitch(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(home->ShowAllSwitch()->isChecked());
    QCOMPARE(home->VolumeCount(), 4);
    QVERIFY(home->VolumeRow(3)->wholeDisk);
    QVERIFY(home->VolumeRow(3)->name.contains("sample-disk.img"));
    QTest::mouseClick(home->ScanButton(3), Qt::LeftButton);
    QVERIFY(ui::LastSkippedMessage().contains(ui::UiText("A whole disk has no file system of its own to read.")));
    QCOMPARE(frame_->Controller().Pages().size(), size_t{1});
    QTest::mouseClick(home->ShowAllSwitch(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(home->VolumeCount(), 3);
  }

  // Files that are no disk: each gives a clear message, and the page goes on
  // listing what it listed before.
  void ImagesThatAreNoDisks_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QByteArray() << "shorter than one sector";
    QTest::newRow("one byte short of a sector") << RandomBytes(511) << "shorter than one sector";
    QTest::newRow("random bytes") << RandomBytes(1 << 20) << "No volume of a file system this program reads";
  }
  void ImagesThatAreNoDisks() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    ui::CUndeletePartiPage* home = Open({g_demo});
    QVERIFY(home);
    const QString path = MakeFile(dir_, QString("not-a-disk-%1.img").arg(bytes.size()), bytes);
    home->SetImagePicker([path] { return path; });
    QTest::mouseClick(home->OpenImageButton(), Qt::LeftButton);
    QVERIFY2(ui::LastSkippedMessage().contains(message), qPrintable(ui::LastSkippedMessage()));
    QCOMPARE(home->VolumeCount(), 3);
    QVERIFY(home->isEnabled());
  }

  // A freshly formatted volume holds nothing deleted: text 106, and the
  // offer of a deep scan (declined: the page stays).
  void EmptyVolumeSaysNoFilesFound() {
    const QString path = dir_.filePath("fresh-fat16.img");
    QFile::remove(path);
    QProcess mkfs;
    mkfs.start("/usr/sbin/mkfs.fat", {"-F", "16", "-C", path, "20480"});
    QVERIFY(mkfs.waitForFinished(30000));
    QCOMPARE(mkfs.exitCode(), 0);
    ui::CUndeletePartiPage* home = Open({path});
    QVERIFY(home);
    QCOMPARE(home->VolumeCount(), 1);
    QTest::mouseClick(home->ScanButton(0), Qt::LeftButton);
    QVERIFY2(ui::LastSkippedMessage().startsWith(QString::fromStdString(LoadText(106))),
             qPrintable(ui::LastSkippedMessage()));
    QCOMPARE(frame_->Controller().Pages().size(), size_t{1});
  }

  // SCAN opens the browser with the deep-scan link in its strip; the deep
  // scan from there puts a new browser page in the old one's place.
  void DeepScanReplacesTheBrowserPage() {
    ui::CUndeletePartiPage* home = Open({g_demo});
    QVERIFY(home);
    QTest::mouseClick(home->ScanButton(0), Qt::LeftButton);
    QCOMPARE(frame_->Controller().Pages().size(), size_t{2});
    QPointer<ui::CBasePage> first = frame_->Controller().TopPage();
    auto* browser = qobject_cast<ui::CUndeleteFileBrowserPage*>(first.data());
    QVERIFY(browser);
    QVERIFY(browser->MessageStrip().contains("href=\"deepscan\""));
    browser->OnCommand(ui::kCmdDeepScan);
    QCOMPARE(frame_->Controller().Pages().size(), size_t{2});
    auto* second = qobject_cast<ui::CUndeleteFileBrowserPage*>(frame_->Controller().TopPage());
    QVERIFY(second);
    QVERIFY(second != first.data());
    QVERIFY(second->Root()->FirstChild());
    // Its strip says what the deep scan found, in place of the offer of one.
    QVERIFY2(second->MessageStrip().contains("The deep scan found"), qPrintable(second->MessageStrip()));
    QVERIFY(!second->MessageStrip().contains("href=\"deepscan\""));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QVERIFY(home->isEnabled() && second->isEnabled());
  }

  // A disk image cut at 40 MiB, one MiB before the end of its first (FAT32)
  // volume; the NTFS and exFAT volumes behind it lie wholly past the cut.
  // The user sees the FAT32 volume alone, as large as the image still holds
  // it, and SCAN on it finds the same deleted files as on the whole disk:
  // its directories and their data all lie before the cut.
  void TruncatedImage() {
    ui::CUndeletePartiPage* whole = Open({g_demo});
    QVERIFY(whole);
    QTest::mouseClick(whole->ScanButton(0), Qt::LeftButton);
    auto* wholeBrowser = qobject_cast<ui::CUndeleteFileBrowserPage*>(frame_->Controller().TopPage());
    QVERIFY(wholeBrowser);
    const SelectionStats onTheWholeDisk = wholeBrowser->Root()->Stats();
    QCOMPARE(onTheWholeDisk.files, 5u);

    QFile demo(g_demo);
    QVERIFY(demo.open(QIODevice::ReadOnly));
    const QString path = MakeFile(dir_, "truncated.img", demo.read(40 << 20));
    ui::CUndeletePartiPage* home = Open({});
    QVERIFY(home);
    QCOMPARE(home->VolumeCount(), 0);
    home->SetImagePicker([path] { return path; });
    QTest::mouseClick(home->OpenImageButton(), Qt::LeftButton);
    QVERIFY(home->isEnabled());
    QCOMPARE(home->VolumeCount(), 1);
    QVERIFY2(home->VolumeRow(0)->name.contains("FAT32"), qPrintable(home->VolumeRow(0)->name));
    QCOMPARE(home->VolumeRow(0)->bytes, uint64_t{39} << 20);

    QTest::mouseClick(home->ScanButton(0), Qt::LeftButton);
    auto* browser = qobject_cast<ui::CUndeleteFileBrowserPage*>(frame_->Controller().TopPage());
    QVERIFY(browser);
    QVERIFY(browser->Root()->Stats() == onTheWholeDisk);
    QVERIFY(browser->isEnabled());
  }

  // What the strip says after a deep scan, by what it found: a volume whose
  // own FAT32 stands for it; a disk whose partition table was zeroed, where
  // no candidate stands for the whole but two partitions are found; a disk
  // with no file system, where only a WAV is found by its contents.
  void DeepScanStripSaysWhatTheScanFound_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("wholeDisk");
    QTest::addColumn<QString>("says");
    QTest::addColumn<int>("partitions");
    QTest::newRow("its own FAT32") << "fat32.img" << false << "found 3 files in partition 1 (FAT32 at sector 0)." << 1;
    QTest::newRow("zeroed partition table")
        << "disk.img" << true << "No partition the deep scan found stands for this volume" << 2;
    QTest::newRow("no file system") << "bare.img" << true << "found 1 files by their contents and no partition." << 0;
  }
  void DeepScanStripSaysWhatTheScanFound() {
    QFETCH(QString, image);
    QFETCH(bool, wholeDisk);
    QFETCH(QString, says);
    QFETCH(int, partitions);
    const QString fixtures = dir_.filePath("deep");
    if (!QFile::exists(fixtures + "/disk.img")) {
      QCOMPARE(QProcess::execute("bash", {QStringLiteral(BRONTALIX_SOURCE_DIR) + "/tests/fixtures/make-deep-scan-images.sh",
                                          fixtures}),
               0);
      QFile wav(fixtures + "/free.wav");
      QVERIFY(wav.open(QIODevice::ReadOnly));
      QByteArray bare(2 << 20, '\0');
      bare.replace(100 * 512, wav.size(), wav.readAll());
      QFile out(fixtures + "/bare.img");
      QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bare) == bare.size());
    }
    ui::CUndeletePartiPage* home = Open({});
    QVERIFY(home);
    core::VolumeListing listing;
    auto volume = std::make_shared<core::ChosenVolume>();
    std::string error;
    const std::string path = (fixtures + "/" + image).toStdString();
    QVERIFY2(wholeDisk ? core::ResolveWholeDisk(path, *volume, error)
                       : core::ResolveVolume(path, {}, listing, *volume, error),
             error.c_str());
    ui::RunDeepScan(home, volume, *home);
    auto* page = qobject_cast<ui::CUndeleteFileBrowserPage*>(frame_->Controller().TopPage());
    QVERIFY(page);
    QVERIFY2(page->MessageStrip().contains(says), qPrintable(page->MessageStrip()));
    QVERIFY(!page->MessageStrip().contains("href=\"deepscan\""));
    QCOMPARE(page->MessageStrip().contains("href=\"candidates\""), partitions > 0);
    QCOMPARE(page->CandidateList() != nullptr, partitions > 0);
    if (partitions > 0) QCOMPARE(page->CandidateList()->model()->rowCount(), partitions);
    frame_.reset();  // the pages hold the volume, which the listing must outlive
  }

  // A FAT32 drive full of files, quick-formatted as NTFS
  // (make-reformatted-drive.sh). SCAN finds nothing on the new NTFS and
  // offers the deep scan; the user says Yes. The deep scan's page says what
  // it found, points at the old FAT32 and lists both partitions; a double
  // click on the FAT32 opens its 24 files on a page of their own, and Back
  // returns to the deep scan's page, whose list now counts both trees.
  void DeepScanOpensTheOldFat32FromThePartitionsFound() {
    QProcess make;
    make.start("bash", {QStringLiteral(BRONTALIX_SOURCE_DIR) + "/tests/fixtures/make-reformatted-drive.sh", dir_.path()});
    QVERIFY(make.waitForFinished(60000));
    QCOMPARE(make.exitCode(), 0);
    ui::CUndeletePartiPage* home = Open({dir_.filePath("reformatted-drive.img")});
    QVERIFY(home);
    QCOMPARE(home->VolumeCount(), 1);

    BoxAnswerer answers;
    QTest::mouseClick(home->ScanButton(0), Qt::LeftButton);
    QCOMPARE(answers.texts.size(), qsizetype(1));  // "run a deep scan instead?"
    auto* scanned = qobject_cast<ui::CUndeleteFileBrowserPage*>(frame_->Controller().TopPage());
    QVERIFY(scanned);
    // The new NTFS stands for the volume and holds nothing; the strip says so,
    // offers the list and names the old FAT32 with a link that opens it.
    const QString strip = scanned->MessageStrip();
    QVERIFY2(strip.contains("found 0 files in partition 2 (NTFS at sector 0)"), qPrintable(strip));
    QVERIFY2(strip.contains("href=\"candidates\"") && strip.contains("Partition 1 (FAT32 at sector 31) holds"),
             qPrintable(strip));
    QVERIFY2(strip.contains("href=\"candidate:1\""), qPrintable(strip));
    QVERIFY(!strip.contains("href=\"deepscan\""));

    // Nothing to see in the empty NTFS: the page opens on the list.
    QTabWidget* tabs = scanned->Tabs();
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(2), ui::UiText("Partitions found"));
    QCOMPARE(tabs->currentIndex(), 2);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
    QCOMPARE(tabs->currentIndex(), 0);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(2).center());
    QTreeView* list = scanned->CandidateList();
    QVERIFY(list && list->isVisible());
    QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(list->model()->rowCount(), 2);
    const int fat = CandidateRow(list, "FAT32");
    QVERIFY(fat >= 0);
    // Both trees were counted after the pass: the FAT32 holds the files.
    QVERIFY(list->model()->index(fat, 5).data().toInt() >= 24);
    QCOMPARE(list->model()->index(CandidateRow(list, "NTFS"), 5).data().toString(), QString("0"));

    const QRect row = list->visualRect(list->model()->index(fat, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(frame_->Controller().Pages().size(), size_t{3});
    auto* old = qobject_cast<ui::CUndeleteFileBrowserPage*>(frame_->Controller().TopPage());
    QVERIFY(old && old != scanned);
    const QStringList names = testtree::FileNames(old->Root());
    for (const char* name : {"NOTE1.TXT", "NOTE8.TXT"}) QCOMPARE(names.count(name), 3);
    // Its top folder is named by its place in the list, as the strip names it.
    QCOMPARE(text::ToUtf8(NameOf(*old->Root()->FirstChild()->GetProperties())), std::string("1 FAT32"));
    QVERIFY2(old->MessageStrip().contains("in partition 1 (FAT32 at sector 31)"), qPrintable(old->MessageStrip()));
    QVERIFY(!old->MessageStrip().contains("href=\"candidate:"));
    QCOMPARE(old->Tabs()->count(), 3);
    QCOMPARE(old->Tabs()->currentIndex(), 0);

    // Back asks before it leaves the found files; Yes returns to the scan's page.
    QTest::mouseClick(old->Wizard().back, Qt::LeftButton);
    QCOMPARE(frame_->Controller().TopPage(), scanned);
    QVERIFY(scanned->isVisible() && scanned->isEnabled());
    QCOMPARE(answers.texts.size(), qsizetype(2));
  }
};

QTEST_MAIN(HomePageTest)
#include "home_tests.moc"
