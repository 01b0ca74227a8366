// The progress dialogs driven from a worker as the core drives them, the
// loading dialog's delay, and the deep scan from the browser on a small FAT
// image.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/identity.h"
#include "common/text.h"
#include "test_tree.h"
#include "core/file_systems.h"
#include "core/volumes.h"
#include "model/file_properties.h"
#include "model/worker.h"
#include "ui/base_page.h"
#include "ui/deep_scan_flow.h"
#include "ui/main_frame.h"
#include "ui/page_interfaces.h"
#include "ui/progress_dialogs.h"
#include "ui/texts.h"

using namespace std::chrono_literals;

namespace {

// Records the questions a dialog asks and gives a fixed answer.
struct Answer {
  bool yes = false;
  QStringList titles, texts;
  ui::AskFunction Fn() {
    return [this](QWidget*, const QString& title, const QString& text) {
      titles << title;
      texts << text;
      return yes;
    };
  }
};

// Waits on a worker, at most 5 s, for the user-interface thread to set `flag`.
bool WaitFor(const std::atomic<bool>& flag) {
  for (auto end = std::chrono::steady_clock::now() + 5s; !flag.load();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Whether the loading dialog is up now.
bool LoadingDialogVisible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "LoadingDrivesDlg" && w->isVisible()) return true;
  return false;
}

// Unpacks a gzip'd fixture image into `dir`; empty on failure.
QString Gunzip(const QString& gz, const QString& dir) {
  const QString out = dir + "/" + QFileInfo(gz).completeBaseName();
  gzFile in = gzopen(gz.toLocal8Bit().constData(), "rb");
  if (!in) return {};
  QFile file(out);
  bool ok = file.open(QIODevice::WriteOnly);
  std::vector<char> buffer(1 << 16);
  for (int n; ok && (n = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()))) != 0;)
    ok = n > 0 && file.write(buffer.data(), n) == n;
  gzclose(in);
  return ok ? out : QString();
}

// The home page's part in a deep scan: keeps what it is handed.
struct RecordingHome : ui::IGotoFileBrowserPage {
  int calls = 0;
  FileTreePtr<> root;
  std::shared_ptr<const core::ChosenVolume> volume;
  bool GoToFileBrowser(FileTreePtr<> r, std::shared_ptr<const core::ChosenVolume> v) override {
    ++calls;
    root = std::move(r);
    volume = std::move(v);
    return true;
  }
};

}  // namespace

class DialogsTests : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  core::VolumeListing listing_;  // owns the disks of the volumes below
  std::shared_ptr<const core::ChosenVolume> fat_;

 private slots:
  void initTestCase() {
    qputenv("BRONTALIX_NO_MESSAGE_BOX", "1");
    QVERIFY(dir_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QCoreApplication::setOrganizationName(UndeleteDRConfig::kSettingsOrganisation);
    QCoreApplication::setApplicationName(UndeleteDRConfig::kSettingsApplication);
    core::RegisterFileSystems();
    const QString image = Gunzip(BRONTALIX_FIXTURES_DIR "/fat/fat12.img.gz", dir_.path());
    QVERIFY(!image.isEmpty());
    auto volume = std::make_shared<core::ChosenVolume>();
    std::string error;
    QVERIFY2(core::ResolveVolume(image.toStdString(), {}, listing_, *volume, error), error.c_str());
    QCOMPARE(volume->fileSystemType, FS_FAT12);
    fat_ = volume;
  }

  void rangeDivisor_data() {
    QTest::addColumn<quint64>("blocks");
    QTest::addColumn<quint64>("divisor");
    QTest::newRow("0") << quint64{0} << quint64{1};
    QTest::newRow("1000") << quint64{1000} << quint64{1};
    QTest::newRow("1001") << quint64{1001} << quint64{10};
    QTest::newRow("10009") << quint64{10009} << quint64{10};
    QTest::newRow("10010") << quint64{10010} << quint64{100};
    QTest::newRow("10^12") << quint64{1000000000000} << quint64{1000000000};
    QTest::newRow("2^64-1") << quint64{UINT64_MAX} << quint64{100000000000000000};
  }
  void rangeDivisor() {
    QFETCH(quint64, blocks);
    QFETCH(quint64, divisor);
    QCOMPARE(ui::CFullScanDlg::RangeDivisor(blocks), divisor);
    QVERIFY(blocks / divisor <= 1000);
  }

  // The dialog over a page of the main window: the pages go grey, the
  // dialog stays usable; the worker's progress reaches the bar through the
  // pump; a No keeps the build going, a Yes makes every answer -1.
  void buildDialogFollowsTheWorkerAndCancels() {
    ui::CUndeleteMainFrame frame;
    frame.show();
    ui::CBasePage* page = frame.Controller().TopPage();
    ui::CBuildDirectoryDlg dlg(page);
    Answer answer;
    dlg.SetAsk(answer.Fn());
    auto* bar = dlg.findChild<QProgressBar*>("progress");
    auto* caption = dlg.findChild<QLabel*>("caption");
    auto* cancel = dlg.findChild<QPushButton*>("cancel");
    QVERIFY(bar && caption && cancel);
    QCOMPARE(dlg.findChild<QLabel*>("elapsed")->text(), QString("00:00:00"));
    QCOMPARE(dlg.findChild<QLabel*>("remaining")->text(), QString("00:00:00"));

    dlg.Begin();
    QVERIFY(dlg.isVisible());
    QVERIFY(!page->isEnabled());
    QVERIFY(frame.isEnabled() && dlg.isEnabled() && cancel->isEnabled());

    std::atomic<bool> clicked{false};
    std::vector<int> before, after;
    int barAtClick = -1;
    QString captionAtClick;
    MessagePump pump = dlg.Pump();
    RunWorkerWithPump(
        [&] {
          before.push_back(dlg.BeginStep("Reading folders", 10));
          before.push_back(dlg.StepForward(5));
          if (!WaitFor(clicked)) return;
          after = {dlg.StepForward(1), dlg.SetPosition(7),          dlg.Poll(),
                   dlg.Finish(),       dlg.BeginStep("Sorting", 3), dlg.IsCancelled()};
        },
        [&] {
          pump();
          if (clicked.load() || bar->value() != 500) return;
          barAtClick = bar->value();
          captionAtClick = caption->text();
          QTest::mouseClick(cancel, Qt::LeftButton);  // answered No
          QVERIFY(!dlg.Cancelled());
          answer.yes = true;
          QTest::mouseClick(cancel, Qt::LeftButton);
          clicked.store(true);
        });
    QCOMPARE(before, (std::vector<int>{0, 0}));
    QCOMPARE(barAtClick, 500);
    QCOMPARE(captionAtClick, QString("Reading folders"));
    QCOMPARE(answer.texts, (QStringList{"Abort building?", "Abort building?"}));
    QCOMPARE(after, (std::vector<int>{-1, -1, -1, -1, -1, 1}));
    QVERIFY(dlg.Cancelled());
    QVERIFY(!cancel->isEnabled());
    QCOMPARE(caption->text(), QString("Cancelling..."));  // a later step's caption does not replace it
    dlg.End();
    QVERIFY(!dlg.isVisible());
    QVERIFY(page->isEnabled());
  }

  // While a progress dialog runs, the main window's title bar still works
  // on it: minimising takes the dialog down until the window is restored,
  // closing is the dialog's Cancel (with its question) and leaves the window
  // open. The program's other windows take no input meanwhile.
  void mainWindowTitleBarActsOnTheRunningDialog() {
    ui::CUndeleteMainFrame frame;
    frame.show();
    QWidget other;
    other.show();
    ui::CFullScanDlg dlg(frame.Controller().TopPage());
    Answer answer;
    answer.yes = true;
    dlg.SetAsk(answer.Fn());
    dlg.Begin();
    QVERIFY(dlg.isVisible());
    QVERIFY(!other.isEnabled());

    frame.showMinimized();
    QVERIFY(!dlg.isVisible());
    frame.showNormal();
    QVERIFY(dlg.isVisible());

    QVERIFY(!frame.close());
    QTRY_VERIFY(dlg.Cancelled());
    QCOMPARE(answer.texts, QStringList{ui::Text(185)});
    QVERIFY(frame.isVisible());

    dlg.End();
    QVERIFY(other.isEnabled());
    // Once the dialog is gone, closing is the main window's own business again.
    frame.showMinimized();
    frame.showNormal();
    QVERIFY(!dlg.isVisible());
  }

  // Before the range comes the template's zeros; then "Calculating..." until
  // a refresh has a pace to go by; the bar's range is divided down.
  void fullScanEstimateAndCancel() {
    ui::CFullScanDlg dlg(nullptr);
    Answer answer;
    answer.yes = true;
    dlg.SetAsk(answer.Fn());
    auto* bar = dlg.findChild<QProgressBar*>("progress");
    auto* estimate = dlg.findChild<QLabel*>("remaining");
    QVERIFY(bar && estimate);
    dlg.Begin();
    MessagePump pump = dlg.Pump();
    pump();
    QCOMPARE(estimate->text(), QString("00:00:00"));

    dlg.SetRange(0, 5000);
    dlg.ReportBlock(0);
    pump();
    QCOMPARE(bar->maximum(), 500);
    QCOMPARE(estimate->text(), ui::Text(318));

    QTest::qWait(350);
    dlg.ReportBlock(49);  // 50 of 5000 blocks in about 0.35 s: some 35 s to go
    pump();
    QCOMPARE(bar->value(), 4);
    // h:mm:ss as a clock writes it ("0:00:35", never "0:0:35"), not zero.
    const QRegularExpression hms("^(0|[1-9][0-9]*):[0-5][0-9]:[0-5][0-9]$");
    QVERIFY2(hms.match(estimate->text()).hasMatch() && estimate->text() != "0:00:00", qPrintable(estimate->text()));

    QCOMPARE(dlg.IsCancelled(), 0);
    QTest::mouseClick(dlg.findChild<QPushButton*>("cancel"), Qt::LeftButton);
    QCOMPARE(answer.titles, QStringList{ui::Text(186)});
    QCOMPARE(answer.texts, QStringList{ui::Text(185)});
    QCOMPARE(dlg.IsCancelled(), 1);
    QVERIFY(!dlg.findChild<QPushButton*>("cancel")->isEnabled());
    QCOMPARE(dlg.findChild<QLabel*>("status")->text(), ui::Text(187));
    dlg.End();
  }

  // A quick job never shows the dialog; a slow one shows it after the delay,
  // and it cannot be closed until the job has returned.
  void loadingDialog_data() {
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("jobMs");
    QTest::addColumn<bool>("shown");
    QTest::newRow("quick job, usual delay") << 3000 << 100 << false;
    QTest::newRow("job longer than the delay") << 200 << 800 << true;
  }
  void loadingDialog() {
    QFETCH(int, delayMs);
    QFETCH(int, jobMs);
    QFETCH(bool, shown);
    const auto saved = ui::LoadingDialogDelay();
    ui::SetLoadingDialogDelay(std::chrono::milliseconds(delayMs));
    bool seen = false, stayedAfterClose = false;
    QTimer watch;
    watch.setInterval(10);
    connect(&watch, &QTimer::timeout, [&] {
      if (seen || !LoadingDialogVisible()) return;
      seen = true;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "LoadingDrivesDlg") w->close();
      stayedAfterClose = LoadingDialogVisible();
    });
    watch.start();
    std::atomic<bool> done{false};
    std::thread::id jobThread;
    const auto start = std::chrono::steady_clock::now();
    ui::RunBehindLoadingDialog(nullptr, [&] {
      jobThread = std::this_thread::get_id();
      std::this_thread::sleep_for(std::chrono::milliseconds(jobMs));
      done.store(true);
    });
    watch.stop();
    ui::SetLoadingDialogDelay(saved);
    QVERIFY(done.load());
    QVERIFY(jobThread != std::this_thread::get_id());
    QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::milliseconds(jobMs + 2000));
    QCOMPARE(seen, shown);
    QCOMPARE(stayedAfterClose, shown);
    QVERIFY(!LoadingDialogVisible());
  }

  // The browser gets the tree with the volume's files; the page behind is
  // disabled while the dialogs run and enabled afterwards.
  void deepScanHandsTheTreeToTheBrowser() {
    ui::CUndeleteMainFrame frame;
    ui::CBasePage& page = *frame.Controller().TopPage();
    RecordingHome home;
    bool pageDisabled = false, buildShown = false;
    ui::DeepScanDialogHooks hooks;
    hooks.scanDialogShown = [&](ui::CFullScanDlg& d) { pageDisabled = !page.isEnabled() && d.isVisible(); };
    hooks.buildDialogShown = [&](ui::CBuildDirectoryDlg& d) { buildShown = d.isVisible(); };
    ui::RunDeepScan(&page, fat_, home, hooks);
    QVERIFY(pageDisabled && buildShown);
    QVERIFY(page.isEnabled());
    QCOMPARE(home.calls, 1);
    QVERIFY(home.root && home.root->FirstChild());
    QVERIFY(home.volume == fat_);
    const QStringList names = testtree::FileNames(home.root.get());
    for (const char* name : {"README.TXT", "Long file name with spaces.txt", "deep file.dat"})
      QVERIFY2(names.contains(name), name);
  }

  // Cancel answered Yes during the build, a pass cancelled before its first
  // block (the build still runs, on nothing), or a volume that cannot be
  // read: the browser gets nothing and the page stays usable.
  void deepScanHandsNothing_data() {
    QTest::addColumn<bool>("cancelPass");
    QTest::addColumn<bool>("cancelBuild");
    QTest::addColumn<bool>("withDevice");
    QTest::addColumn<bool>("builds");
    QTest::newRow("build cancelled") << false << true << true << true;
    QTest::newRow("pass cancelled at once") << true << false << true << true;
    QTest::newRow("no device") << false << false << false << false;
  }
  void deepScanHandsNothing() {
    QFETCH(bool, cancelPass);
    QFETCH(bool, cancelBuild);
    QFETCH(bool, withDevice);
    QFETCH(bool, builds);
    ui::CUndeleteMainFrame frame;
    ui::CBasePage& page = *frame.Controller().TopPage();
    RecordingHome home;
    Answer yes;
    yes.yes = true;
    bool built = false;
    ui::DeepScanDialogHooks hooks;
    hooks.scanDialogShown = [&](ui::CFullScanDlg& d) {
      d.SetAsk(yes.Fn());
      if (cancelPass) QTest::mouseClick(d.findChild<QPushButton*>("cancel"), Qt::LeftButton);
    };
    hooks.buildDialogShown = [&](ui::CBuildDirectoryDlg& d) {
      built = true;
      d.SetAsk(yes.Fn());
      if (cancelBuild) QTest::mouseClick(d.findChild<QPushButton*>("cancel"), Qt::LeftButton);
    };
    auto volume = fat_;
    if (!withDevice) {
      auto broken = std::make_shared<core::ChosenVolume>(*fat_);
      broken->device.reset();
      volume = broken;
    }
    ui::RunDeepScan(&page, volume, home, hooks);
    QCOMPARE(home.calls, 0);
    QCOMPARE(built, builds);
    QCOMPARE(yes.texts.size(), qsizetype(cancelPass || cancelBuild ? 1 : 0));
    QVERIFY(page.isEnabled());
  }
};

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  DialogsTests tests;
  return QTest::qExec(&tests, argc, argv);
}
#include "dialogs_tests.moc"
