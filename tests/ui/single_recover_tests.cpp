// Recovering one file alone: the save dialog's request, the checks of the
// target, Abort during the save, a deleted file of the demo disk saved under
// a new name, and the message strip's close button.
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <string>

#include "core/file_systems.h"
#include "core/volumes.h"
#include "demo_disk.h"
#include "model/file_properties.h"
#include "model/file_node.h"
#include "platform/system.h"
#include "ui/file_browser_page.h"
#include "ui/home_page.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/rec_mode_controller.h"
#include "ui/save/single_recover.h"
#include "ui/texts.h"

namespace {

QByteArray Sha256(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The first file node below `node` whose name is `name`, depth first.
CFileNode* FindFile(CFileNode* node, const QString& name) {
  std::vector<CFileNode*> stack{node};
  while (!stack.empty()) {
    CFileNode* n = stack.back();
    stack.pop_back();
    IFileProperties* p = n->GetProperties();
    if (p != nullptr && !IsFolder(*p) && QString::fromStdU16String(std::u16string(NameOf(*p))) == name) return n;
    for (CFileNode* c = n->FirstChild(); c != nullptr; c = c->NextSibling()) stack.push_back(c);
  }
  return nullptr;
}

}  // namespace

class SingleRecoverTests : public QObject {
  Q_OBJECT

  QTemporaryDir work_;
  std::unique_ptr<ui::CUndeleteMainFrame> frame_;
  ui::CUndeleteFileBrowserPage* browser_ = nullptr;
  QString deletedName_, original_;

  // Opens the demo disk and scans its first volume; the browser of it.
  void OpenDemoDisk() {
    QVERIFY(uitest::MakeDemoDisk(work_.path()));
    QFile list(work_.filePath("deleted.txt"));
    QVERIFY(list.open(QIODevice::ReadOnly | QIODevice::Text));
    for (const QString& line : QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts)) {
      if (line.section('\t', 0, 0).toInt() != 1) continue;
      const QString relative = line.section('\t', 1);
      deletedName_ = relative.section('/', -1);
      original_ = work_.filePath("originals/1/" + relative);
      break;
    }
    QVERIFY(!deletedName_.isEmpty());

    frame_ = std::make_unique<ui::CUndeleteMainFrame>();
    browser_ = uitest::ScanDemoVolume(*frame_, work_.path());
    QVERIFY(browser_);
  }

  CFileNode* DeletedFile() { return FindFile(browser_->Root(), deletedName_); }

 private slots:
  void initTestCase() {
    qputenv("BRONTALIX_NO_MESSAGE_BOX", "1");
    core::RegisterFileSystems();
    ui::CUndeletePartiPage::SetListMachineDisks(false);
    QVERIFY(work_.isValid());
    OpenDemoDisk();
  }

  void cleanupTestCase() { frame_.reset(); }

  // The save dialog suggests the file's own name and offers its type before
  // all files; a name without an extension gets only the row for all files.
  void saveDialogRequest_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("firstFilterEnd");
    QTest::addColumn<int>("rows");
    QTest::newRow("two dots") << "report.final.doc"
                              << "doc"
                              << "(*.doc)" << 2;
    QTest::newRow("unknown type") << "data.zq9x"
                                  << "zq9x"
                                  << "(*.zq9x)" << 2;
    QTest::newRow("no extension") << "README"
                                  << ""
                                  << "(*)" << 1;
    QTest::newRow("trailing dot") << "odd."
                                  << ""
                                  << "(*)" << 1;
  }
  void saveDialogRequest() {
    QFETCH(QString, name);
    QFETCH(QString, suffix);
    QFETCH(QString, firstFilterEnd);
    QFETCH(int, rows);
    const ui::SaveAsRequest request = ui::SaveAsRequestFor(name);
    QCOMPARE(request.name, name);
    QCOMPARE(request.suffix, suffix);
    QCOMPARE(request.filters.size(), rows);
    QVERIFY2(request.filters.front().endsWith(firstFilterEnd), qPrintable(request.filters.front()));
    QVERIFY(!request.filters.front().startsWith(' '));
    QVERIFY(request.filters.back().endsWith("(*)"));
  }

  // The target checks on real folders, each refusal with its text and
  // nothing written: a 1 MiB tmpfs for free space, the work folder (not
  // NTFS) for an encrypted file.
  void targetChecks_data() {
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("smallDisk");
    QTest::addColumn<int>("text");
    QTest::newRow("fits") << qulonglong{1000} << false << false << 0;
    QTest::newRow("more than the free space") << (qulonglong{2} << 20) << false << true << 257;
    QTest::newRow("encrypted, not onto NTFS") << qulonglong{1000} << true << false << 217;
  }
  void targetChecks() {
    QFETCH(qulonglong, size);
    QFETCH(bool, encrypted);
    QFETCH(bool, smallDisk);
    QFETCH(int, text);
    QString folder = work_.filePath("plain");
    QDir().mkpath(folder);
    if (smallDisk) {
      folder = work_.filePath("small");
      QDir().mkpath(folder);
      if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", folder}) != 0)
        QSKIP("cannot mount a tmpfs here");
    }
    CMyFileProperties file;
    file.SetName(u"big.bin");
    file.SetSize(size);
    file.SetAttributes(static_cast<uint16_t>(ATTR_ARCHIVE | (encrypted ? ATTR_ENCRYPTED : 0)));
    const QString target = folder + "/big.bin";
    const int shown = ui::CheckSingleTarget(nullptr, browser_->Volume().get(), file, target, {});
    if (smallDisk) QProcess::execute("umount", {folder});
    QCOMPARE(shown, text);
    if (text != 0) QCOMPARE(ui::LastSkippedMessage(), ui::Text(text));
    QVERIFY(!QFile::exists(target));
  }

  // Abort while the save runs: the caption turns to "Aborting..." at once,
  // the button is disabled, and the flow ends without "Recover completed!".
  void abortDuringSave() {
    CFileNode* node = DeletedFile();
    QVERIFY(node);
    const QString target = work_.filePath("aborted.bin");
    QString captionAfterAbort;
    bool buttonEnabled = true;
    ui::SingleRecoverOptions options;
    options.saveAs = [target](QWidget*, const ui::SaveAsRequest&) { return target; };
    options.duringSave = [&](ui::CRBClickRecoverFileDlg& dialog) {
      dialog.OnAbort();
      captionAfterAbort = dialog.Caption();
      buttonEnabled = dialog.AbortButton()->isEnabled();
    };
    QVERIFY(!ui::RecoverOneFile(browser_, browser_->Volume(), node, options));
    QCOMPARE(captionAfterAbort, ui::Text(194));
    QVERIFY(!buttonEnabled);
    QVERIFY(ui::LastSkippedMessage() != ui::Text(329));
  }

  // A deleted file of the demo disk, saved alone under a new name, is
  // byte-exact; a cancelled save dialog writes nothing.
  void recoversUnderNewName() {
    CFileNode* node = DeletedFile();
    QVERIFY(node);
    ui::SingleRecoverOptions cancel;
    cancel.saveAs = [](QWidget*, const ui::SaveAsRequest&) { return QString(); };
    QVERIFY(!ui::RecoverOneFile(browser_, browser_->Volume(), node, cancel));

    const QString target = work_.filePath("renamed copy.dat");
    QString suggested;
    ui::SingleRecoverOptions options;
    options.saveAs = [&](QWidget*, const ui::SaveAsRequest& request) {
      suggested = request.name;
      return target;
    };
    QVERIFY(ui::RecoverOneFile(browser_, browser_->Volume(), node, options));
    QCOMPARE(suggested, deletedName_);
    QCOMPARE(ui::LastSkippedMessage(), ui::Text(329));
    QCOMPARE(Sha256(target), Sha256(original_));
  }

  // The strip's close button hides it and tells its owner.
  void stripCloseButton() {
    QLabel strip("<b>note</b> <a href=\"x\">link</a>");
    strip.resize(400, 30);
    int closed = 0;
    QToolButton* button = ui::AddStripCloseButton(&strip, [&closed] { ++closed; });
    strip.show();
    QCOMPARE(button->x(), 400 - 28);
    QVERIFY(button->geometry().center().y() >= 14 && button->geometry().center().y() <= 16);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(closed, 1);
    QVERIFY(!strip.isVisible());
  }
};

QTEST_MAIN(SingleRecoverTests)
#include "single_recover_tests.moc"
