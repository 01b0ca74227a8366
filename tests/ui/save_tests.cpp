// Saving the ticked files: the destination checks in their order on real
// folders and mounts (a read-only bind mount, small and large tmpfs, a FAT
// image on a loop device), the progress dialog's ranges, times and keys, the
// summary's link, and a save cancelled half-way through the window.
//
// This kernel may have no FAT driver; FAT is a small tmpfs that a copy of
// the mount table calls vfat (only its type matters to the checks), NTFS is
// a real ntfs-3g mount of an image on a loop device.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <string>

#include "core/file_systems.h"
#include "core/operations.h"
#include "core/volumes.h"
#include "model/file_properties.h"
#include "model/results_root.h"
#include "platform/system.h"
#include "support/test_support.h"
#include "ui/file_browser_page.h"
#include "ui/message_box.h"
#include "ui/save/save_destination_dlg.h"
#include "ui/save/save_progress_dlg.h"
#include "ui/texts.h"

#include "test_tree.h"

namespace {

// 1 MiB is 1048576 bytes and 1 GiB is 1073741824; the rows below build their sizes from these, so
// 4 * kGiB is 4294967296 bytes.
constexpr qulonglong kMiB = qulonglong{1} << 20, kGiB = qulonglong{1} << 30;

// Root / Vol / one ticked file of `size` bytes (encrypted when asked).
struct OneFileTree {
  FileTreePtr<> root{BuildRootFileNode()};

  // Every node on the path from the root to the file is ticked, and RecountStats runs afterwards
  // so the totals count the file. For 3 MiB this gives "You have 3.000 MB selected in 1 files".
  OneFileTree(uint64_t size, bool encrypted) {
    CFileSystemNode* vol = testtree::Volume(root.get(), u"Vol");
    CFileNode* file = testtree::File(vol, u"big.bin", size, encrypted ? ATTR_ENCRYPTED : 0);
    for (CFileNode* node : {static_cast<CFileNode*>(root.get()), static_cast<CFileNode*>(vol), file})
      node->GetProperties()->SetCheckState(CHECK_SELECTED);
    root->RecountStats();
  }
};

// The command's output is discarded; only an exit status of 0 counts as success.
bool Run(const std::string& command) { return testsupport::RunCommand(command + " >/dev/null 2>&1") == 0; }

}  // namespace

class SaveTests : public QObject {
  Q_OBJECT

  testsupport::TempDir tmp_;
  // Each of these is a folder under tmp_, made in initTestCase; most become mount points there.
  std::string plain_, readOnly_, small_, large_, fat_, ntfs_, fakeRoot_;
  std::unique_ptr<testsupport::LoopDevice> ntfsLoop_;
  std::shared_ptr<core::ChosenVolume> ntfsVolume_;
  std::vector<std::string> mounted_;
  QString mountSkip_;

  std::string Dir(const std::string& name) {
    const std::string path = tmp_.File(name);
    QDir().mkpath(QString::fromStdString(path));
    return path;
  }
  // A folder key of the tables below and what is appended to it, or a path
  // as it stands ("=path").
  QString PathOf(const QString& where, const QString& below) {
    // A key starting with '=' is taken literally after the '='. An empty key gives an empty path
    // for the "empty" rows. Any other key is looked up under tmp_, with `below` appended.
    if (where.startsWith('=')) return where.mid(1);
    if (where.isEmpty()) return {};
    return QString::fromStdString(tmp_.File(where.toStdString())) + below;
  }
  // The mount point is recorded only when the command succeeds, so cleanupTestCase unmounts only
  // what was really mounted.
  bool Mount(const std::string& command, const std::string& at) {
    if (!Run(command)) return false;
    mounted_.push_back(at);
    return true;
  }

 private slots:
  void initTestCase() {
    qputenv("BRONTALIX_NO_MESSAGE_BOX", "1");
    core::RegisterFileSystems();
    plain_ = Dir("plain");
    readOnly_ = Dir("ro");
    small_ = Dir("small");
    large_ = Dir("large");
    fat_ = Dir("fat");
    ntfs_ = Dir("ntfs");
    const std::string image = tmp_.File("ntfs.img");
    auto q = testsupport::ShellQuote;
    std::string why;
    // The conditions short-circuit: the first failure stops the remaining mounts and sets
    // mountSkip_, and the rows that need mounts then skip. Mounts made before the failure are
    // still in mounted_ and are undone in cleanupTestCase. `why` is filled only by
    // LoopDevice::Attach; any other failure reports "not root?".
    if (!Mount("mount --bind " + q(plain_) + " " + q(readOnly_), readOnly_) ||
        !Run("mount -o remount,bind,ro " + q(readOnly_)) ||
        !Mount("mount -t tmpfs -o size=5m tmpfs " + q(small_), small_) ||
        !Mount("mount -t tmpfs -o size=5m tmpfs " + q(fat_), fat_) ||
        !Mount("mount -t tmpfs -o size=64g tmpfs " + q(large_), large_) ||
        !Run("truncate -s 64M " + q(image) + " && mkntfs -F -Q -q " + q(image)) ||
        !(ntfsLoop_ = testsupport::LoopDevice::Attach(image, false, &why)) ||
        !Mount("ntfs-3g " + ntfsLoop_->path() + " " + q(ntfs_), ntfs_)) {
      mountSkip_ =
          QStringLiteral("cannot mount here (%1)").arg(QString::fromStdString(why.empty() ? "not root?" : why));
      return;
    }
    // If the loop device cannot be resolved as a whole disk, ntfsVolume_ is reset, and the rows
    // that treat the NTFS image as the source then skip.
    ntfsVolume_ = std::make_shared<core::ChosenVolume>();
    std::string error;
    if (!core::ResolveWholeDisk(ntfsLoop_->path(), *ntfsVolume_, error)) ntfsVolume_.reset();
    // The mount table as it is, with the FAT tmpfs said to be vfat.
    fakeRoot_ = Dir("root");
    QDir().mkpath(QString::fromStdString(fakeRoot_ + "/proc/self"));
    std::vector<uint8_t> table = testsupport::ReadFile("/proc/self/mountinfo");
    // The appended line follows the field layout of /proc/self/mountinfo and gives fat_ the type
    // vfat. This is enough because the checks look only at the type.
    const std::string fake = "9999 1 0:999 / " + fat_ + " rw,relatime - vfat /dev/fake rw\n";
    table.insert(table.end(), fake.begin(), fake.end());
    QVERIFY(testsupport::WriteFile(fakeRoot_ + "/proc/self/mountinfo", table));
  }

  void cleanupTestCase() {
    // Unmounting goes in reverse order, so a mount is removed before anything it was mounted over.
    // The loop device is released only after its ntfs-3g mount is gone.
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) Run("umount " + testsupport::ShellQuote(*it));
    ntfsLoop_.reset();
  }

  // OK's checks on real destinations: the first refusal that applies is the
  // one shown, with its text; 0 is a destination that passes.
  void destinationChecksInOrder_data() {
    QTest::addColumn<QString>("where");     // folder key, or a path as it stands
    QTest::addColumn<QString>("below");     // appended to the folder
    QTest::addColumn<qulonglong>("bytes");  // the one ticked file's size
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("onSource");   // the NTFS image is the disk being recovered
    QTest::addColumn<bool>("answerYes");  // to the same-source question
    QTest::addColumn<int>("text");
    // small is 1000 bytes and big is 4 GiB. The FAT rows show the size rule: a file of exactly 4
    // GiB gives 256, while one byte less passes that check and fails later on free space (257).
    const qulonglong small = 1000, big = 4 * kGiB;
    QTest::newRow("empty") << ""
                           << "" << small << false << false << false << 346;
    // "/" plus 245 letters is 246 characters, which is refused for length. With one letter fewer,
    // 245 characters pass the length check and the path is refused only as missing (257).
    QTest::newRow("246 characters") << "=/" + QString(245, 'a') << "" << small << false << false << false << 345;
    QTest::newRow("245 characters, missing")
        << "=/" + QString(244, 'a') << "" << small << false << false << false << 257;
    QTest::newRow("relative") << "=rel/dir"
                              << "" << small << false << false << false << 338;
    QTest::newRow("parent step") << "plain"
                                 << "/../plain" << small << false << false << false << 338;
    QTest::newRow("current step") << "plain"
                                  << "/./x" << small << false << false << false << 338;
    QTest::newRow("cyrillic name") << "plain"
                                   << "/Папка" << small << false << false << false << 0;
    QTest::newRow("colon on FAT") << "fat"
                                  << "/a:b" << small << false << false << false << 344;
    QTest::newRow("colon on tmpfs") << "large"
                                    << "/a:b" << small << false << false << false << 0;
    QTest::newRow("read-only bind mount") << "ro"
                                          << "" << small << false << false << false << 341;
    QTest::newRow("read-only before free space") << "ro"
                                                 << "" << 100 * kGiB << false << false << false << 341;
    QTest::newRow("missing folder: no free space") << "plain"
                                                   << "/not/yet" << small << false << false << false << 257;
    QTest::newRow("10 MB into 5 MB") << "small"
                                     << "" << 10 * kMiB << false << false << false << 257;
    QTest::newRow("1 MB into 5 MB") << "small"
                                    << "" << kMiB << false << false << false << 0;
    QTest::newRow("encrypted onto tmpfs") << "large"
                                          << "" << small << true << false << false << 217;
    QTest::newRow("encrypted before 4 GiB") << "fat"
                                            << "" << big << true << false << false << 217;
    QTest::newRow("4 GiB onto FAT") << "fat"
                                    << "" << big << false << false << false << 256;
    QTest::newRow("4 GiB less a byte onto FAT") << "fat"
                                                << "" << big - 1 << false << false << false << 257;
    QTest::newRow("4 GiB onto tmpfs") << "large"
                                      << "" << big << false << false << false << 0;
    QTest::newRow("colon on NTFS") << "ntfs"
                                   << "/a:b" << small << false << false << false << 344;
    QTest::newRow("encrypted onto NTFS") << "ntfs"
                                         << "" << small << true << false << false << 0;
    QTest::newRow("4 GiB onto NTFS: only too big") << "ntfs"
                                                   << "" << big << false << false << false << 257;
    QTest::newRow("on source, No") << "ntfs"
                                   << "" << big << false << true << false << 328;
    QTest::newRow("on source, Yes goes on") << "ntfs"
                                            << "" << big << false << true << true << 257;
    QTest::newRow("off source, not asked") << "large"
                                           << "" << small << false << true << false << 0;
  }

  void destinationChecksInOrder() {
    QFETCH(QString, where);
    QFETCH(QString, below);
    QFETCH(qulonglong, bytes);
    QFETCH(bool, encrypted);
    QFETCH(bool, onSource);
    QFETCH(bool, answerYes);
    QFETCH(int, text);
    // These keys live on mounts made in initTestCase, so their rows skip when mounting failed
    // there.
    const bool needsMounts = where == "fat" || where == "ntfs" || where == "ro" || where == "small" || where == "large";
    if (needsMounts && !mountSkip_.isEmpty()) QSKIP(qPrintable(mountSkip_));
    if (onSource && !ntfsVolume_) QSKIP("the NTFS image cannot be opened as a volume");

    const QString path = PathOf(where, below);
    // A row that should pass with a subfolder appended needs the folder to exist, because a
    // missing folder is refused on free space (257). The read-only mount is left out because
    // nothing can be created on it.
    if (where != "ro" && text == 0 && !below.isEmpty()) QVERIFY(QDir().mkpath(path));

    OneFileTree tree(bytes, encrypted);
    // The source volume is passed only on source rows, so only those rows can raise the
    // same-source question.
    ui::CSelPathSaveFilesDlg dialog(tree.root.get(), onSource ? ntfsVolume_ : nullptr, nullptr);
    int asked = 0;
    dialog.SetAsk([&](QWidget*, const QString&, const QString& question) {
      ++asked;
      // The callback answers Yes only to the text 328 and only when the row asks for Yes. Every
      // other question gets No.
      return question == ui::Text(328) && answerYes;
    });
    // Only FAT rows read the mount table under the fake root, where fat_ is listed as vfat. The
    // root is reset right after, so later rows read the real table.
    if (where == "fat") platform::SetSystemRoot(fakeRoot_);
    const int refused = dialog.CheckAll(path);
    platform::SetSystemRoot("");
    QCOMPARE(refused, text);
    // The question is asked exactly once, for the NTFS destination on source rows. It is never
    // asked elsewhere, including "off source, not asked", where a source is given but the
    // destination is tmpfs.
    QCOMPARE(asked, where == "ntfs" && onSource ? 1 : 0);
    // A row answered No ends with 328 through the ask callback, so the shown message is compared
    // only for the other refusals.
    if (text != 0 && text != 328) QCOMPARE(ui::LastSkippedMessage(), ui::Text(text));
    // The probe file never stays behind.
    QVERIFY(!QFileInfo::exists(path + "/@q_x_r_1_2_3_4.try"));
  }

  // OK pressed on a refused place, as the user does it: the dialog hides
  // itself, the refusal's message is what shows, and the dialog ends as
  // cancelled with nothing saved.
  void okOnARefusedPlace_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("below");
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<int>("text");
    QTest::newRow("empty") << "" << "" << qulonglong{1000} << 346;
    QTest::newRow("relative") << "=rel/dir" << "" << qulonglong{1000} << 338;
    QTest::newRow("parent step") << "plain" << "/../plain" << qulonglong{1000} << 338;
    QTest::newRow("read-only bind mount") << "ro" << "" << qulonglong{1000} << 341;
    QTest::newRow("10 MB into 5 MB") << "small" << "" << 10 * kMiB << 257;
  }
  void okOnARefusedPlace() {
    QFETCH(QString, where);
    QFETCH(QString, below);
    QFETCH(qulonglong, bytes);
    QFETCH(int, text);
    if ((where == "ro" || where == "small") && !mountSkip_.isEmpty()) QSKIP(qPrintable(mountSkip_));
    const QString path = PathOf(where, below);
    // Setting the message to the row's tag means a stale text from an earlier row cannot make the
    // comparison below pass.
    ui::ShowInformation(nullptr, QTest::currentDataTag(), {});  // clears the text an earlier row left

    OneFileTree tree(bytes, false);
    ui::CSelPathSaveFilesDlg dialog(tree.root.get(), ntfsVolume_, nullptr);
    bool shownAtOk = false;
    // A zero-delay timer fires once exec() has started its modal loop and shown the dialog. It
    // then types the path and presses OK from inside that loop.
    QTimer::singleShot(0, &dialog, [&] {
      shownAtOk = dialog.isVisible();
      dialog.PathEdit()->setFocus();
      QTest::keyClicks(dialog.PathEdit(), path);
      QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    const int result = dialog.exec();
    QVERIFY(shownAtOk);
    QCOMPARE(ui::LastSkippedMessage(), ui::Text(text));
    QCOMPARE(result, int{QDialog::Rejected});
    QVERIFY(!dialog.isVisible());
    QVERIFY(dialog.SavedFolder().isEmpty());
  }

  // The two lines of the dialog: the selection, and the space of the folder chosen.
  void selectionAndSpaceLines() {
    // small_ is one of the mounts; the expected space figures come from its 5 MB tmpfs.
    if (!mountSkip_.isEmpty()) QSKIP(qPrintable(mountSkip_));
    OneFileTree tree(3 * kMiB, false);
    ui::CSelPathSaveFilesDlg dialog(tree.root.get(), nullptr, nullptr);
    QCOMPARE(dialog.SelectionLine(), "You have 3.000 MB selected in 1 files");
    dialog.SetPath(QString::fromStdString(small_));
    QCOMPARE(dialog.SpaceLine(), "Required Space: 3.000 MB     Free Space:5.000 MB     Total Space:5.000 MB");
    // A folder that does not exist reports 0 free and 0 total, which is why the missing-folder
    // rows above are refused on space.
    dialog.SetPath(QString::fromStdString(small_) + "/missing");
    QCOMPARE(dialog.SpaceLine(), "Required Space: 3.000 MB     Free Space:0.000 B     Total Space:0.000 B");
  }

  // Up to 1 GiB less a byte the bar counts single bytes (1023 of 1023). From 1 GiB on it counts
  // MiB: 1 GiB gives 1024, and 3 GiB gives 3072. 1536 MiB + 1 byte maps to 1536, so the extra byte
  // is dropped. 16 TiB gives 1 << 24. A total of 0 gets a maximum of 1.
  void progressRanges_data() {
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<qulonglong>("done");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("totalText");
    QTest::newRow("nothing") << 0ULL << 0ULL << 1 << 1 << "0 Byte";
    QTest::newRow("1023 bytes") << 1023ULL << 1000ULL << 1023 << 1000 << "1023 Byte";
    QTest::newRow("1 KiB") << 1024ULL << 0ULL << 1024 << 0 << "1.00 KB";
    QTest::newRow("1 GiB less a byte") << kGiB - 1 << kGiB / 2 << int(kGiB - 1) << int(kGiB / 2) << "1024.00 MB";
    QTest::newRow("1 GiB") << kGiB << kGiB / 2 << 1024 << 512 << "1.00 GB";
    QTest::newRow("3 GiB") << 3 * kGiB << 1536 * kMiB + 1 << 3072 << 1536 << "3.00 GB";
    QTest::newRow("16 TiB") << (kGiB << 14) << (kGiB << 14) << (1 << 24) << (1 << 24) << "16384.00 GB";
  }

  void progressRanges() {
    QFETCH(qulonglong, total);
    QFETCH(qulonglong, done);
    QFETCH(int, maximum);
    QFETCH(int, position);
    QFETCH(QString, totalText);
    const ui::SavingRange range = ui::SavingRangeFor(total);
    QCOMPARE(range.maximum, maximum);
    // A total of 0 is never passed to Position; the expected position 1 makes the empty bar show
    // as full.
    QCOMPARE(total == 0 ? 1 : range.Position(done), position);
    QCOMPARE(ui::SavingSizeText(total), totalText);
  }

  // Each time is the projected rest plus one second. 50 of 100 after 5 s leaves 5 s, shown as
  // 00:00:06. 10 of 100 after an hour leaves 9 h, shown as 09:00:01. A finished save shows
  // 00:00:01. Before 5000 ms, or with nothing written, the text is "Calculating...".
  void timeLeft_data() {
    QTest::addColumn<qlonglong>("elapsedMs");
    QTest::addColumn<qulonglong>("done");
    QTest::addColumn<QString>("left");
    QTest::newRow("first five seconds") << 4999LL << 50ULL << "Calculating...";
    QTest::newRow("nothing written yet") << 60'000LL << 0ULL << "Calculating...";
    QTest::newRow("half after 5 s") << 5000LL << 50ULL << "00:00:06";
    QTest::newRow("a tenth after an hour") << 3'600'000LL << 10ULL << "09:00:01";
    QTest::newRow("everything") << 9000LL << 100ULL << "00:00:01";
  }

  void timeLeft() {
    QFETCH(qlonglong, elapsedMs);
    QFETCH(qulonglong, done);
    QFETCH(QString, left);
    QCOMPARE(ui::TimeLeftText(elapsedMs, 100, done), left);
  }

  // Enter and Escape leave the dialog up; Cancel asks "Quit Saving?" and,
  // on Yes, shows "Cancelling..." and answers -1 from then on.
  void progressKeysAndCancel() {
    OneFileTree tree(3 * kGiB, false);
    ui::CRecoveringDlg dialog(tree.root.get(), nullptr, "/nowhere", nullptr);
    // ShowSample puts the bar halfway through 3 GiB, giving 1536 of 3072 and "1.50 GB" saved.
    dialog.ShowSample();
    QCOMPARE(dialog.Bar()->maximum(), 3072);
    QCOMPARE(dialog.Bar()->value(), 1536);
    QCOMPARE(dialog.TotalText(), "3.00 GB");
    QCOMPARE(dialog.SavedText(), "1.50 GB");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(&dialog, key);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));  // never ended

    QString question;
    bool answer = false;
    dialog.SetAsk([&](QWidget*, const QString&, const QString& text) {
      question = text;
      return answer;
    });
    // The first answer is No: the save is not cancelled and BytesDone still returns 0. Only the
    // second click, answered Yes, switches it to -1.
    auto* cancel = dialog.findChild<QPushButton*>();
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(question, "Quit Saving?");
    QVERIFY(!dialog.Cancelled());
    QCOMPARE(dialog.BytesDone(1), 0);
    answer = true;
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(dialog.Cancelled());
    QCOMPARE(dialog.windowTitle(), "Cancelling...");
    QVERIFY(!cancel->isEnabled());
    QCOMPARE(dialog.BytesDone(1), -1);
    QCOMPARE(dialog.Poll(), -1);
  }

  // Minimising the dialog hides it and minimises the main window; restoring
  // the main window brings the dialog back.
  void minimiseTakesTheMainWindowDown() {
    QWidget main;
    main.resize(600, 400);
    main.show();
    OneFileTree tree(kMiB, false);
    ui::CRecoveringDlg dialog(tree.root.get(), nullptr, "/nowhere", &main);
    dialog.show();
    // Window-state changes reach the widgets through events, so QTRY_VERIFY waits for the dialog
    // to hide and, later, to come back.
    dialog.setWindowState(dialog.windowState() | Qt::WindowMinimized);
    QTRY_VERIFY(!dialog.isVisible());
    QVERIFY(main.windowState() & Qt::WindowMinimized);
    main.setWindowState(main.windowState() & ~Qt::WindowMinimized);
    QTRY_VERIFY(dialog.isVisible());
  }

  // The folder is "/" plus length-1 letters, so its length is `length`. At most 30 characters are
  // kept. "..." follows any folder of 28 characters or more: 27 is shown whole, 28 and 30 in full
  // with dots, and 40 is cut to 30.
  void summaryLink_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("shown");  // characters of the folder shown
    QTest::addColumn<bool>("dots");
    QTest::newRow("27 whole") << 27 << 27 << false;
    QTest::newRow("28 cut after 30") << 28 << 28 << true;
    QTest::newRow("30") << 30 << 30 << true;
    QTest::newRow("40") << 40 << 30 << true;
  }

  void summaryLink() {
    QFETCH(int, length);
    QFETCH(int, shown);
    QFETCH(bool, dots);
    const QString folder = "/" + QString(length - 1, 'f');
    QCOMPARE(ui::CSaveCompleteDlg::LinkText(folder), folder.left(shown) + (dots ? "..." : ""));
  }

  // "Open Saved Path" is the default and opens the folder; a cancelled save
  // says so and leaves out the counts.
  void summaryOpensTheFolder() {
    QUrl opened;
    // The opener is stored statically and records the URL instead of opening it. It is cleared at
    // the end so the lambda, which holds a reference to `opened`, does not outlive this test.
    ui::CSaveCompleteDlg::SetFolderOpener([&](const QUrl& url) { opened = url; });
    ui::CSaveCompleteDlg done("/srv/rescue/DATA(F, FAT32)", 15, 3 * kMiB, false, nullptr);
    QVERIFY(done.OpenButton()->isDefault());
    QCOMPARE(done.Headline(), "Saving is completed.");
    QStringList texts;
    for (QLabel* label : done.findChildren<QLabel*>()) texts << label->text();
    QVERIFY(texts.contains("15 files have already been recovered."));
    QVERIFY(texts.contains("Total recovered size 3.000 MB."));
    QTest::mouseClick(done.OpenButton(), Qt::LeftButton);
    QCOMPARE(opened, QUrl::fromLocalFile("/srv/rescue/DATA(F, FAT32)"));
    // `opened` is cleared between the button and the link, so the second comparison proves the
    // link alone opens the folder.
    opened.clear();
    emit done.Link()->linkActivated("folder");
    QCOMPARE(opened, QUrl::fromLocalFile("/srv/rescue/DATA(F, FAT32)"));

    ui::CSaveCompleteDlg cancelled("/srv/rescue", 15, 3 * kMiB, true, nullptr);
    QCOMPARE(cancelled.Headline(), "Save is cancelled.");
    for (QLabel* label : cancelled.findChildren<QLabel*>()) QVERIFY(!label->text().contains("already been recovered"));
    ui::CSaveCompleteDlg::SetFolderOpener({});
  }

  // Through the browser: Cancel then Yes during the save ends it, and the
  // summary says the save was cancelled.
  void cancelDuringASave() {
    testsupport::TempDir work;
    // The FAT16 fixture is unpacked and resolved as a volume, and its deleted files are read. Each
    // top-level child is then ticked, and the totals are recounted before the dialog reads them.
    const std::string image = testsupport::Unpack(testsupport::FixturesDir() + "/fat/fat16.img.gz", work.path());
    QVERIFY(!image.empty());
    core::VolumeListing listing;
    auto volume = std::make_shared<core::ChosenVolume>();
    std::string error;
    QVERIFY2(core::ResolveVolume(image, {}, listing, *volume, error), error.c_str());
    FileTreePtr<> tree = core::ReadDeletedFiles(*volume, nullptr, {}, error);
    QVERIFY2(tree, error.c_str());
    for (CFileNode* n = tree->FirstChild(); n; n = n->NextSibling())
      static_cast<CFileSystemNode*>(tree.get())->SetCheckState(n, false, CHECK_SELECTED);
    tree->RecountStats();

    QTemporaryDir destination;
    ui::CSelPathSaveFilesDlg dialog(tree.get(), volume, nullptr);
    dialog.SetAnswer([&] { return destination.path(); });
    // The ask callback always answers Yes, including the question raised by OnCancel. The hook
    // installed before the save cancels from inside the save loop.
    dialog.SetAsk([](QWidget*, const QString&, const QString&) { return true; });
    dialog.SetBeforeSave(
        [](ui::CRecoveringDlg& progress) { progress.SetDuringSave([](ui::CRecoveringDlg& p) { p.OnCancel(); }); });
    // A cancelled save still ends the destination dialog as accepted. Its summary headline is the
    // message left behind.
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(ui::LastSkippedMessage(), "Save is cancelled.");
  }
};

int main(int argc, char** argv) {
  // The QApplication is built before the test object, so every slot can create widgets; qExec then
  // runs the slots in order.
  QApplication application(argc, argv);
  SaveTests tests;
  return QTest::qExec(&tests, argc, argv);
}
#include "save_tests.moc"
