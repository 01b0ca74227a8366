// The crash reporter without a crash: which files it offers, how it shows
// them, the archive it packs, what it hands the mail program, and the
// report and contents dialogs' answers to the user.
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <cstring>
#include <vector>

#include "app/crash_dump.h"
#include "app/crash_report.h"
#include "app/report_dialog.h"
#include "platform/crash_dump_format.h"
#include "ui/message_box.h"

namespace {

// A failed QVERIFY or QCOMPARE here returns only from this helper, not from the calling test, so a
// failed write shows up later as a missing or short file.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(bytes), bytes.size());
}

// A folder with a log and a dump, as a crash leaves them.
struct ReportFolder {
  QTemporaryDir dir;
  // A null array leaves that file unwritten, while an empty non-null one such as QByteArray("")
  // writes an empty file; listedFiles relies on this difference.
  ReportFolder(const QByteArray& log, const QByteArray& dump) {
    if (!log.isNull()) WriteFile(dir.filePath("qxrlog.log"), log);
    if (!dump.isNull()) WriteFile(dir.filePath("qxrdump0.dmp"), dump);
  }
  app::ReportSetup Setup(std::vector<app::ReportMail>* sent, bool mailWorks = true) const {
    app::ReportSetup s;
    s.title = "Brontalix Undelete";
    s.folder = dir.path();
    // The archive path is derived from the program path, so with this name it becomes
    // brontalix-undelete.zip inside the same temporary folder.
    s.archive = app::ReportArchivePath(dir.filePath("brontalix-undelete"), dir.path());
    s.supportName = "Brontalix support";
    s.supportAddress = "help@example.org";
    // The lambda records every mail in `sent` instead of starting a mail program, and returns
    // `mailWorks` so a test can take the path where handing over fails.
    s.sendMail = [sent, mailWorks](const app::ReportMail& m, QWidget*) {
      sent->push_back(m);
      return mailWorks;
    };
    return s;
  }
};

QByteArray Binary(int size) {
  QByteArray b(size, '\0');
  // The bytes are i*7+1 cut to a char: 0x01, 0x08, 0x0f, 0x16 and so on. Control bytes appear
  // early, so the data is shown in hex.
  for (int i = 0; i < size; ++i) b[i] = static_cast<char>(i * 7 + 1);
  return b;
}

// The names an archive holds, and whether unzip finds it sound.
QStringList ArchiveNames(const QString& archive, bool* sound) {
  QProcess test;
  // `unzip -t` checks every entry, and only a normal exit with code 0 counts as sound; `-Z1` then
  // lists one name per line, sorted so the comparison ignores archive order.
  test.start("unzip", {"-t", archive});
  *sound = test.waitForFinished(20000) && test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0;
  QProcess list;
  list.start("unzip", {"-Z1", archive});
  list.waitForFinished(20000);
  QStringList names = QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  names.sort();
  return names;
}

}  // namespace

class ReportTests : public QObject {
  Q_OBJECT

 private slots:
  // Set before any dialog is built, so message boxes are not shown and tests read their text back
  // through ui::LastSkippedMessage.
  void initTestCase() { qputenv("BRONTALIX_NO_MESSAGE_BOX", "1"); }

  void archivePath_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("archive");
    // Only the last dot of the file name is replaced by .zip, a dot in the folder part is ignored,
    // and the archive goes into the given folder rather than beside the program.
    QTest::newRow("tool.exe") << "/opt/b/tool.exe"
                              << "/opt/b"
                              << "/opt/b/tool.zip";
    QTest::newRow("no dot") << "/opt/b/brontalix-undelete"
                            << "/opt/b"
                            << "/opt/b/brontalix-undelete.zip";
    QTest::newRow("last dot") << "/opt/b/a.b.c"
                              << "/opt/b"
                              << "/opt/b/a.b.zip";
    QTest::newRow("dot in a folder") << "/opt/b.d/tool"
                                     << "/opt/b.d"
                                     << "/opt/b.d/tool.zip";
    QTest::newRow("state folder") << "/usr/bin/brontalix-undelete"
                                  << "/home/u/.local/state/brontalix-undelete"
                                  << "/home/u/.local/state/brontalix-undelete/brontalix-undelete.zip";
  }
  void archivePath() {
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QFETCH(QString, archive);
    QCOMPARE(app::ReportArchivePath(program, folder), archive);
  }

  void sizeText_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("kb");
    // 1 byte still reads 1 KB. 1535/1024 is about 1.499 and rounds to 1, 1536/1024 is exactly 1.5
    // and rounds to 2, and 5000000/1024 is about 4882.8 and rounds to 4883, with locale digit
    // grouping and a trailing space.
    QTest::newRow("1 byte") << qint64(1) << qint64(1);
    QTest::newRow("rounds down below half") << qint64(1535) << qint64(1);
    QTest::newRow("rounds up from half") << qint64(1536) << qint64(2);
    QTest::newRow("grouped") << qint64(5000000) << qint64(4883);
  }
  void sizeText() {
    QFETCH(qint64, bytes);
    QFETCH(qint64, kb);
    QCOMPARE(app::ReportSizeText(bytes), QLocale::system().toString(kb) + " KB ");
  }

  // Missing, empty and present files, in the table's order.
  void listedFiles() {
    {
      // A one-byte log with no dump gives one entry, ticked for sending by default.
      ReportFolder folder(QByteArray("x"), QByteArray());
      const auto entries = app::CollectReportFiles(folder.dir.path());
      QCOMPARE(entries.size(), size_t(1));
      QCOMPARE(entries[0].sizeText, QString("1 KB "));
      QCOMPARE(entries[0].description, QString("log file"));
      QCOMPARE(entries[0].typeText, QString("Text Document"));
      QCOMPARE(entries[0].send, 1);
    }
    {
      // The empty log is dropped, and the dump comes before the stack file. 3000 bytes is about
      // 2.93 KB, which shows as 3.
      ReportFolder folder(QByteArray(""), Binary(3000));
      WriteFile(folder.dir.filePath("crash-stack.txt"), "#0 main\n");
      const auto entries = app::CollectReportFiles(folder.dir.path());
      QCOMPARE(entries.size(), size_t(2));  // the empty log is left out
      QCOMPARE(QFileInfo(entries[0].path).fileName(), QString("qxrdump0.dmp"));
      QCOMPARE(entries[0].typeText, QString("DMP File"));
      QCOMPARE(entries[0].sizeText, QString("3 KB "));
      QCOMPARE(QFileInfo(entries[1].path).fileName(), QString("crash-stack.txt"));
    }
  }

  void textOrHex_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("text");
    QByteArray four(120, 'a'), five(120, 'a');
    // Four control bytes among the first 100 still count as text. Byte 60 becomes 0x7f as a fifth
    // one and tips it to hex.
    for (int i : {0, 10, 50, 99}) four[i] = '\x01';
    five = four;
    five[60] = '\x7f';
    QByteArray late = four;
    late[100] = '\x02';  // past the first 100 bytes: not looked at
    QByteArray spaces(100, ' ');
    // Every third byte becomes a tab or a line end, which the check treats as text even though
    // they are below 32.
    for (int i = 0; i < 100; i += 3) spaces[i] = i % 2 ? '\t' : '\n';
    QByteArray high(100, 'a');
    // Five bytes of 0xc3 show that any value from 128 up counts against text like a control byte.
    for (int i : {1, 2, 3, 4, 5}) high[i] = static_cast<char>(0xc3);
    QTest::newRow("four control bytes") << four << true;
    QTest::newRow("five control bytes") << five << false;
    QTest::newRow("a control byte past 100") << late << true;
    QTest::newRow("tabs and line ends are text") << spaces << true;
    QTest::newRow("bytes from 128 count") << high << false;
    // A short input is checked as if zero-padded to 100 bytes. 96 bytes leave 4 zeros and stay
    // text, while 95 bytes leave 5 and do not.
    QTest::newRow("96 bytes: the 4 past the end are zeros") << QByteArray(96, 'a') << true;
    QTest::newRow("95 bytes: 5 zeros past the end") << QByteArray(95, 'a') << false;
  }
  void textOrHex() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, text);
    QCOMPARE(app::LooksLikeText(bytes), text);
  }

  void hexLayout() {
    QByteArray bytes = QByteArray("ABCDEFGHIJKLMNOP") + QByteArray("\x01\x02\x03\x04\x7f\xff", 6);
    // Each row is an offset, four 32-bit words printed with their bytes reversed ("ABCD" becomes
    // 44434241), the 16 bytes as characters with '.' for unprintable ones, and CRLF. The short
    // last row is filled with zeros, and a blank line ends the view.
    QCOMPARE(app::HexView(bytes), QString("0x00000000: 44434241 48474645 4c4b4a49 504f4e4d ABCDEFGHIJKLMNOP\r\n"
                                          "0x00000010: 04030201 0000ff7f 00000000 00000000 ................\r\n"
                                          "\r\n"));
    // Whole rows get one more row of zeros; nothing at all is one row.
    QCOMPARE(app::HexView(QByteArray(16, 'a')).count("\r\n"), 3);
    // Empty input still yields one row of zeros and the closing blank line.
    QCOMPARE(app::HexView(QByteArray()), QString("0x00000000: 00000000 00000000 00000000 00000000 "
                                                 "................\r\n\r\n"));
  }

  void viewReadsAtMost64KiB() {
    QTemporaryDir dir;
    QByteArray big(100000, 'a');
    // The control byte at 70000 lies past the 64 KiB that is read, so the view stays text and is
    // exactly 65536 characters long.
    big[70000] = '\x01';
    WriteFile(dir.filePath("t.log"), big);
    QCOMPARE(app::ReportFileView(dir.filePath("t.log")).size(), 65536);
    WriteFile(dir.filePath("b.dmp"), Binary(100000));
    // 65536 bytes make 4096 whole rows, plus the extra row of zeros that whole rows get, plus the
    // closing blank line.
    QCOMPARE(app::ReportFileView(dir.filePath("b.dmp")).count("\r\n"), 65536 / 16 + 1 + 1);
  }

  // Nothing to send and nothing said: the dialog asks for one or the other
  // and stays open; no mail leaves.
  void sendingNothingKeepsTheDialogOpen() {
    ReportFolder folder{QByteArray(), QByteArray()};
    std::vector<app::ReportMail> sent;
    app::CDlg dialog(folder.Setup(&sent));
    QVERIFY(dialog.Entries().empty());
    bool contentsShown = false;
    // With no entries the callback never runs, so no contents dialog opens.
    dialog.ShowContents([&](app::CDetails&) { contentsShown = true; });
    QVERIFY(!contentsShown);  // the link opens nothing
    dialog.show();
    dialog.SendButton()->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(ui::LastSkippedMessage(),
             QString("Please select a file to send, or enter\na message describing the problem."));
    QVERIFY(sent.empty());
    // Setup is called again only to get the archive path. No archive may exist, because nothing
    // was packed.
    QVERIFY(!QFile::exists(folder.Setup(&sent).archive));

    // A description alone is sent, without an attachment.
    dialog.Description()->setPlainText("It crashed when I clicked Recover.");
    // The same dialog is reused: once a description is present, Send succeeds with no files,
    // closes the dialog and sends an empty attachment.
    dialog.SendButton()->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent[0].attachment, QString());
    QCOMPARE(sent[0].body, QString("It crashed when I clicked Recover."));
    QCOMPARE(sent[0].subject, QString("Error report for Brontalix Undelete"));
    QCOMPARE(sent[0].address, QString("help@example.org"));
  }

  // Close stores the check boxes; leaving the dialog otherwise keeps the flags.
  void contentsDialogStoresFlagsOnClose() {
    ReportFolder folder(QByteArray("log line\r\n"), Binary(500));
    std::vector<app::ReportMail> sent;
    app::CDlg dialog(folder.Setup(&sent));
    QCOMPARE(dialog.Entries().size(), size_t(2));
    for (bool close : {false, true}) {
      // The callback gets the contents dialog before it runs. The zero-delay timer fires once its
      // event loop is running, so the clicks act on the open dialog.
      dialog.ShowContents([close](app::CDetails& d) {
        QTimer::singleShot(0, &d, [&d, close] {
          d.List()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
          if (close)
            d.CloseButton()->click();
          else
            d.reject();  // Escape or the window's close box
        });
      });
      // The loop rejects first and closes second, so after the first pass the flag is still 1.
      // Only Close writes the unticked box back as 0.
      QCOMPARE(dialog.Entries()[0].send, close ? 0 : 1);
      QCOMPARE(dialog.Entries()[1].send, 1);
    }
  }

  void contentsDialogShowsTextAndHex() {
    ReportFolder folder(QByteArray("Working copy started\r\n").repeated(8), Binary(40));
    std::vector<app::ReportMail> sent;
    app::CDlg dialog(folder.Setup(&sent));
    // Built straight from the report dialog's entries, so column 1 holds the file name and column
    // 4 holds the size text.
    app::CDetails details(dialog.Entries());
    QCOMPARE(details.List()->topLevelItemCount(), 2);
    QCOMPARE(details.List()->topLevelItem(1)->text(1), QString("qxrdump0.dmp"));
    QCOMPARE(details.List()->topLevelItem(1)->text(4), QString("1 KB "));
    details.ShowFile(0);
    QVERIFY(details.Content()->toPlainText().startsWith("Working copy started\n"));
    details.ShowFile(1);
    // Binary's first bytes 0x01 0x08 0x0f 0x16 appear as the reversed word 160f0801.
    QVERIFY(details.Content()->toPlainText().startsWith("0x00000000: 160f0801 "));
    // 40 bytes give 2 whole rows, 1 partial row and the closing blank line, so 4 line ends.
    QCOMPARE(details.Content()->toPlainText().count('\n'), 40 / 16 + 1 + 1);
  }

  // The archive holds exactly the ticked files, deflated, and unzip finds it sound.
  void archiveHoldsTheTickedFiles() {
    if (QStandardPaths::findExecutable("unzip").isEmpty()) QSKIP("unzip is not installed");
    // The log is 12 bytes repeated 2000 times, 24000 bytes. The 70000-byte dump is unticked below
    // and so is not packed.
    ReportFolder folder(QByteArray("a log line\r\n").repeated(2000), Binary(70000));
    WriteFile(folder.dir.filePath("crash-stack.txt"), "#0 0x1 app::Crash()\n");
    std::vector<app::ReportMail> sent;
    app::CDlg dialog(folder.Setup(&sent));
    QCOMPARE(dialog.Entries().size(), size_t(3));
    // Entries() is changed in place, and Send reads these flags when it packs.
    dialog.Entries()[1].send = 0;  // the dump stays at home
    dialog.show();
    dialog.SendButton()->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(sent.size(), size_t(1));
    const QString archive = folder.dir.filePath("brontalix-undelete.zip");
    QCOMPARE(sent[0].attachment, archive);
    bool sound = false;
    QCOMPARE(ArchiveNames(archive, &sound), (QStringList{"crash-stack.txt", "qxrlog.log"}));
    QVERIFY(sound);
    // Stored, the log alone would take 24000 bytes. A size under 6000 shows the repeated lines
    // were compressed.
    QVERIFY(QFileInfo(archive).size() < 24000 / 4);  // deflated, not stored

    // A ticked file that vanished before sending is left out; a second
    // report replaces the first archive.
    QVERIFY(QFile::remove(folder.dir.filePath("crash-stack.txt")));
    for (auto& e : dialog.Entries()) e.send = 1;
    // The return value is the number of files packed: the stack file was deleted, so 2 of the 3
    // ticked files remain, and the earlier archive is replaced.
    QCOMPARE(app::BuildReportArchive(dialog.Entries(), archive), 2);
    QCOMPARE(ArchiveNames(archive, &sound), (QStringList{"qxrdump0.dmp", "qxrlog.log"}));
    QVERIFY(sound);
  }

  // A mail that could not be handed over names the archive and the address.
  void failedMailNamesTheArchive() {
    ReportFolder folder(QByteArray("log\r\n"), QByteArray());
    std::vector<app::ReportMail> sent;
    // The mail function reports failure, yet the dialog still closes and only tells the user what
    // to send by hand.
    app::CDlg dialog(folder.Setup(&sent, false));
    dialog.show();
    dialog.SendButton()->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(ui::LastSkippedMessage(),
             QString("The error report was not sent.  Please send the file\n    '%1'\nto help@example.org.")
                 .arg(folder.dir.filePath("brontalix-undelete.zip")));
  }

  // The mail program gets each part as its own argument, never a shell line;
  // a program that cannot be started is said, and an empty address fails at once.
  void mailProgram() {
    const app::ReportMail mail{"Brontalix support", "Error report for X", "help@example.org", "it broke; $(rm -rf ~)",
                               "/tmp/r.zip"};
    // The parts come in a fixed order, and the shell text in the body stays one plain argument.
    QCOMPARE(app::MailArguments(mail),
             (QStringList{"--utf8", "--subject", "Error report for X", "--body", "it broke; $(rm -rf ~)", "--attach",
                          "/tmp/r.zip", "help@example.org"}));
    // Empty name, subject, body and attachment drop their options entirely, leaving only --utf8
    // and the address.
    QCOMPARE(app::MailArguments({"", "", "a@b", "", ""}), (QStringList{"--utf8", "a@b"}));

    QTemporaryDir dir;
    const QString script = dir.filePath("mail");
    // The script writes each argument it receives on its own line into `args` beside itself, so
    // the list can be compared exactly.
    WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n");
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
    qputenv("BRONTALIX_MAIL_COMMAND", script.toUtf8());
    QVERIFY(app::SendReportMail(mail, nullptr));
    QFile args(dir.filePath("args"));
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts), app::MailArguments(mail));

    // An empty address fails before any program is started.
    QVERIFY(!app::SendReportMail({"n", "s", "", "b", ""}, nullptr));
    qputenv("BRONTALIX_MAIL_COMMAND", dir.filePath("no-such-program").toUtf8());
    QVERIFY(!app::SendReportMail(mail, nullptr));
    QVERIFY(ui::LastSkippedMessage().contains("no-such-program"));
    // Cleared so that later tests do not run this script.
    qunsetenv("BRONTALIX_MAIL_COMMAND");
  }

  // A dump is read as hostile as any file: short, foreign or with counts
  // past its end, it is refused.
  void malformedDumpsAreRefused() {
    namespace fmt = platform::crashdump;
    // The good dump is a header, one register entry and two 8-byte frames, followed by one byte of
    // module map.
    std::vector<uint8_t> good(fmt::kHeaderSize + fmt::kRegisterEntrySize + 2 * 8, 0);
    std::memcpy(good.data(), fmt::kMagic, sizeof fmt::kMagic);
    good[fmt::kOffFormat] = 1;
    good[fmt::kOffSignal] = 11;
    good[fmt::kOffRegisterCount] = 1;
    good[fmt::kOffFrameCount] = 2;
    std::memcpy(good.data() + fmt::kHeaderSize, "rip", 3);
    good.push_back('x');  // the module map
    const auto dump = app::ParseCrashDump(good);
    QVERIFY(dump);
    QCOMPARE(dump->signal, 11u);
    QCOMPARE(dump->registers.size(), size_t(1));
    QCOMPARE(dump->registers[0].first, std::string("rip"));
    QCOMPARE(dump->frames.size(), size_t(2));
    QCOMPARE(dump->maps, std::string("x"));

    auto mutated = [&](size_t at, uint8_t value) {
      auto copy = good;
      copy[at] = value;
      return copy;
    };
    // Each case below changes one thing in the good dump: a header cut one byte short, a wrong
    // first magic byte, or format 2.
    QVERIFY(!app::ParseCrashDump(std::span(good).first(fmt::kHeaderSize - 1)));
    QVERIFY(!app::ParseCrashDump(mutated(0, 'X')));
    QVERIFY(!app::ParseCrashDump(mutated(fmt::kOffFormat, 2)));
    // Three frames do not fit the 16 bytes present. Setting a higher byte of the count field gives
    // a count far past the end.
    QVERIFY(!app::ParseCrashDump(mutated(fmt::kOffFrameCount, 3)));         // past the end
    QVERIFY(!app::ParseCrashDump(mutated(fmt::kOffFrameCount + 3, 0x80)));  // a huge count
    // A register count of 41 is refused when there is room for only one entry.
    QVERIFY(!app::ParseCrashDump(mutated(fmt::kOffRegisterCount, 41)));
  }

  void mapsGiveEachFileItsBase() {
    const auto files = app::ParseMaps(
        "55d0a000-55d0b000 r--p 00000000 08:01 42 /opt/b/brontalix-undelete\n"
        "55d0b000-55d0f000 r-xp 00001000 08:01 42 /opt/b/brontalix-undelete\n"
        "7f0000000000-7f0000001000 rw-p 00000000 00:00 0 \n"
        "7f0000002000-7f0000004000 r-xp 00002000 08:01 43 /usr/lib/libc.so.6\n"
        "garbage\n"
        "7f0000009000-7f0000008000 r-xp 00000000 08:01 44 /reversed\n");
    // The garbage line and the range whose end lies below its start do not add entries.
    QCOMPARE(files.size(), size_t(3));
    // The base is the mapping start minus its file offset, so both program lines give 0x55d0a000.
    // For libc, 0x7f0000002000 minus 0x2000 gives 0x7f0000000000.
    QCOMPARE(files[1].base, uint64_t(0x55d0a000));
    QCOMPARE(files[1].path, std::string("/opt/b/brontalix-undelete"));
    QCOMPARE(files[2].base, uint64_t(0x7f0000000000));
  }
};

// QTEST_MAIN builds a full application, because these tests create widgets.
QTEST_MAIN(ReportTests)
#include "report_tests.moc"
