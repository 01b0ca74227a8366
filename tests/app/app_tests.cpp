// The start-up of the desktop program: its roles by argument, the named
// events, and the watchdog with the real executable in a folder of its own.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

#include "app/kernel_names.h"
#include "app/startup.h"
#include "common/texts.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"

namespace {

// A copy of the program in a temporary folder (its log files land beside
// it), with named objects of its own so that nothing else running is seen.
class ProgramCopy {
 public:
  ProgramCopy() {
    path_ = dir_.filePath("brontalix-undelete");
    ok_ = dir_.isValid() && QFile::copy(BRONTALIX_UNDELETE, path_);
    tag_ = QStringLiteral("-test-%1").arg(QRandomGenerator::global()->generate());
  }
  // The named objects of this copy's tag go with it.
  ~ProgramCopy() {
    const QByteArray saved = qgetenv("BRONTALIX_INSTANCE_TAG");
    qputenv("BRONTALIX_INSTANCE_TAG", tag_.toUtf8());
    for (const std::string& name :
         {app::WatchdogMutexName(), app::WorkingCopyMutexName(), app::LogBlockName(), app::LogMutexName()})
      platform::SharedMemory::Unlink(name);
    platform::NamedEvent::Unlink(app::CrashEventName());
    platform::NamedEvent::Unlink(app::RestartEventName());
    qputenv("BRONTALIX_INSTANCE_TAG", saved);
  }
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;
  bool Ok() const { return ok_; }
  QString Tag() const { return tag_; }

  // Starts the program; `extra` are further environment entries.
  void Start(QProcess& process, const QStringList& arguments, const QStringList& extra = {}) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("BRONTALIX_NO_MESSAGE_BOX", "1");
    env.insert("BRONTALIX_IMAGES_ONLY", "1");
    env.insert("BRONTALIX_INSTANCE_TAG", tag_);
    env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", dir_.path());
    // A crash reporter started by a test never waits for a click.
    env.insert("BRONTALIX_TEST_REPORT", "close");
    for (const QString& e : extra) env.insert(e.section('=', 0, 0), e.section('=', 1));
    process.setProcessEnvironment(env);
    process.start(path_, arguments);
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString Read(const QString& name) const {
    QFile f(dir_.filePath(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

 private:
  QTemporaryDir dir_;
  QString path_;
  QString tag_;
  bool ok_ = false;
};

}  // namespace

class AppTests : public QObject {
  Q_OBJECT

 private slots:
  void roleOfArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("role");
    QTest::newRow("none") << QStringList{} << int(app::Role::Watchdog);
    QTest::newRow("-run") << QStringList{"-run"} << int(app::Role::WorkingCopy);
    QTest::newRow("-report") << QStringList{"-report"} << int(app::Role::Report);
    QTest::newRow("-run, more after it") << QStringList{"-run", "x"} << int(app::Role::WorkingCopy);
    QTest::newRow("case matters") << QStringList{"-RUN"} << int(app::Role::Refused);
    QTest::newRow("no dash") << QStringList{"run"} << int(app::Role::Refused);
    QTest::newRow("two dashes") << QStringList{"--report"} << int(app::Role::Refused);
    QTest::newRow("empty") << QStringList{""} << int(app::Role::Refused);
    QTest::newRow("file name") << QStringList{"disk.img"} << int(app::Role::Refused);
  }
  void roleOfArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(int, role);
    std::vector<QByteArray> bytes{"brontalix-undelete"};
    for (const QString& a : arguments) bytes.push_back(a.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& b : bytes) argv.push_back(b.constData());
    QCOMPARE(int(app::RoleOfArguments(static_cast<int>(argv.size()), argv.data())), role);
  }

  void refusedArgumentIsLoggedAndEnds() {
    ProgramCopy program;
    QVERIFY(program.Ok());
    QProcess p;
    program.Start(p, {"-Run"});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(program.Read("DefaultLog.log").contains("Invlidate command line param."));
  }

  void namedEventIsAutoReset() {
    const std::string name = "brontalix-test-event-" + std::to_string(QCoreApplication::applicationPid());
    auto setter = platform::NamedEvent::Open(name);
    auto waiter = platform::NamedEvent::Open(name);
    QVERIFY(setter && waiter);
    QVERIFY(!waiter->Wait(0));
    QVERIFY(setter->Set());
    QVERIFY(setter->Set());
    QVERIFY(waiter->Wait(0));
    QVERIFY(!waiter->Wait(0));  // two sets, one wake
    QElapsedTimer t;
    t.start();
    QVERIFY(!waiter->Wait(150));
    QVERIFY(t.elapsed() >= 140);
    platform::NamedEvent::Unlink(name);
  }

  void normalExitEndsTheWatchdogWithoutReport() {
    ProgramCopy program;
    QVERIFY(program.Ok());
    QProcess watchdog;
    program.Start(watchdog, {}, {"BRONTALIX_TEST_QUIT_AFTER_MS=1000"});
    QVERIFY(watchdog.waitForFinished(30000));
    QCOMPARE(watchdog.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watchdog.exitCode(), 0);
    const QString log = program.Read("qxrlog.log");
    // The working copy's own lines reach the file through the shared block.
    QVERIFY2(log.contains("Working copy of Brontalix Undelete"), qPrintable(log));
    QVERIFY(log.contains("the working copy ended (exit code 0)"));
    QVERIFY(!log.contains("crash"));
    QTest::qWait(500);
    QVERIFY(!program.Read("DefaultLog.log").contains("Crash report"));
    QVERIFY(!QFile::exists(program.Path("qxrdump0.dmp")));
  }

  // The crash comes after the first 5-second wait: a real fault in a
  // function of the program. The dump is written, the watchdog starts the
  // reporter once, and the reporter's stack names the function; sending
  // packs the log, the dump and the stack and hands them to the mail program.
  void crashAfterTheFirstWaitStartsTheReporterOnce() {
    ProgramCopy program;
    QVERIFY(program.Ok());
    const QString mail = program.Path("mail");
    {
      QFile script(mail);
      QVERIFY(script.open(QIODevice::WriteOnly));
      script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/mail-args\"\n");
    }
    QFile::setPermissions(mail, QFile::permissions(mail) | QFileDevice::ExeOwner);
    QProcess watchdog;
    program.Start(
        watchdog, {},
        {"BRONTALIX_TEST_CRASH_AFTER_MS=6000", "BRONTALIX_TEST_REPORT=send", "BRONTALIX_MAIL_COMMAND=" + mail});
    QVERIFY(watchdog.waitForFinished(40000));
    QCOMPARE(watchdog.exitCode(), 0);
    const QString log = program.Read("qxrlog.log");
    QVERIFY2(log.contains("the working copy crashed (wait 2)"), qPrintable(log));
    QCOMPARE(log.count("crash reporter started"), 1);
    QTRY_VERIFY2_WITH_TIMEOUT(program.Read("DefaultLog.log").contains("Crash report: sent"),
                              qPrintable(program.Read("DefaultLog.log")), 30000);
    QVERIFY(program.Read("DefaultLog.log").contains("Crash report due"));

    QVERIFY(QFileInfo(program.Path("qxrdump0.dmp")).size() > 0);
    const QString stack = program.Read("crash-stack.txt");
    QVERIFY2(stack.contains("SIGSEGV"), qPrintable(stack));
    QVERIFY2(stack.contains("CrashForTest"), qPrintable(stack));
    const QStringList args = program.Read("mail-args").split('\n', Qt::SkipEmptyParts);
    QVERIFY2(args.contains("--attach") && args.contains(program.Path("brontalix-undelete.zip")),
             qPrintable(args.join(' ')));
    QVERIFY(args.contains("Error report for Brontalix Undelete"));
    QProcess unzip;
    unzip.start("unzip", {"-Z1", program.Path("brontalix-undelete.zip")});
    QVERIFY(unzip.waitForFinished(20000));
    QStringList names = QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    names.sort();
    QCOMPARE(names, (QStringList{"crash-stack.txt", "qxrdump0.dmp", "qxrlog.log"}));
  }

  // An allocation failure nobody caught says the memory problem first, then
  // ends as a crash (SIGABRT) with a dump.
  void allocationFailureSaysTheMemoryProblemFirst() {
    ProgramCopy program;
    QVERIFY(program.Ok());
    QProcess copy;
    program.Start(copy, {"-run"}, {"BRONTALIX_TEST_BAD_ALLOC_AFTER_MS=500"});
    QVERIFY(copy.waitForFinished(30000));
    QCOMPARE(copy.exitStatus(), QProcess::CrashExit);
    const QString err = QString::fromUtf8(copy.readAllStandardError());
    QVERIFY2(err.contains("Brontalix Undelete has encountered a memory problem and needs to close."), qPrintable(err));
    QVERIFY(QFileInfo(program.Path("qxrdump0.dmp")).size() > 0);
    QVERIFY(program.Read("crash-stack.txt").isEmpty());  // no watchdog, no reporter
  }

  // A restart request starts a new working copy once the old one has gone;
  // a crash signal in the new copy's first wait may be the old copy's and
  // starts no reporter.
  void crashSignalRightAfterARestartIsIgnored() {
    ProgramCopy program;
    QVERIFY(program.Ok());
    QProcess watchdog;
    // Each working copy lives 6 s. The crash signal is given as soon as the
    // restart shows in the log, while the old copy is still making way: the
    // watchdog meets it in the new copy's first wait however slowly the
    // machine runs (the event keeps it until it is waited on).
    program.Start(watchdog, {}, {"BRONTALIX_TEST_QUIT_AFTER_MS=6000"});
    QVERIFY(watchdog.waitForStarted());
    qputenv("BRONTALIX_INSTANCE_TAG", program.Tag().toUtf8());
    auto restart = platform::NamedEvent::Open(app::RestartEventName());
    auto crash = platform::NamedEvent::Open(app::CrashEventName());
    qunsetenv("BRONTALIX_INSTANCE_TAG");
    QVERIFY(restart && crash);
    // The restart is asked of a running working copy, however slowly the
    // machine starts it.
    QTRY_VERIFY_WITH_TIMEOUT(program.Read("qxrlog.log").contains("Working copy of Brontalix Undelete"), 30000);
    QVERIFY(restart->Set());
    QTRY_VERIFY_WITH_TIMEOUT(program.Read("qxrlog.log").contains("restart requested"), 30000);
    QVERIFY(crash->Set());
    QVERIFY(watchdog.waitForFinished(30000));
    QCOMPARE(watchdog.exitCode(), 0);
    const QString log = program.Read("qxrlog.log");
    QVERIFY2(log.contains("restart requested"), qPrintable(log));
    QVERIFY2(log.contains("crash signal in the first wait after a restart ignored"), qPrintable(log));
    QVERIFY(log.contains("the working copy ended (exit code 0)"));
    QVERIFY(!log.contains("crash reporter"));
  }

  void secondStartIsRefusedWithText311() {
    ProgramCopy program;
    QVERIFY(program.Ok());
    QProcess first;
    program.Start(first, {}, {"BRONTALIX_TEST_QUIT_AFTER_MS=8000"});
    QVERIFY(first.waitForStarted());
    // The first watchdog and its working copy are up, however slowly the machine runs.
    QTRY_VERIFY_WITH_TIMEOUT(program.Read("qxrlog.log").contains("Working copy of Brontalix Undelete"), 30000);

    const QByteArray refusal = QByteArray::fromStdString(LoadText(311));
    for (const QStringList& arguments : {QStringList{}, QStringList{"-run"}}) {
      QProcess second;
      program.Start(second, arguments);
      QVERIFY(second.waitForFinished(15000));
      QCOMPARE(second.exitCode(), 1);
      QVERIFY2(second.readAllStandardError().contains(refusal), qPrintable(arguments.join(' ')));
    }
    QCOMPARE(first.state(), QProcess::Running);  // left alone
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(!program.Read("qxrlog.log").contains("crash"));
  }
};

QTEST_GUILESS_MAIN(AppTests)
#include "app_tests.moc"
