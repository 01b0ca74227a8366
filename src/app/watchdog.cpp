#include "app/watchdog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <memory>
#include <string>
#include <vector>

#include "app/kernel_names.h"
#include "diag/log.h"
#include "platform/crash_handler.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "platform/system.h"

namespace app {
namespace {

enum class WaitOutcome { TimedOut, ProcessEnded, Crash, Restart };

// Events and the process's end are looked at in turn, this often.
constexpr int kPollMs = 100;
// A working copy asked to make way for a new one gets this long to end.
constexpr int kRestartGraceMs = 30000;
// A crashed working copy gets this long to finish its dump and end.
constexpr int kCrashEndMs = 15000;
// A restart request that comes back again and again is not followed forever.
constexpr int kMaxWorkingCopies = 100;

bool DiedOfCrashSignal(const QProcess& process) {
  if (process.exitStatus() != QProcess::CrashExit) return false;
  const int signal = process.exitCode();  // the signal's number for a crash exit
  return platform::IsCrashSignal(signal);
}

// One wait: the first of the crash event, the restart event and the
// process's end, or the time-out. A crashing copy sets the crash event just
// before it dies, so a copy found ended is asked about the event once more;
// a copy killed by a crash signal without reaching its handler counts as a
// crash as well.
WaitOutcome WaitOnce(QProcess& process, platform::NamedEvent* crash, platform::NamedEvent* restart, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    if (crash && crash->Wait(0)) return WaitOutcome::Crash;
    if (restart && restart->Wait(0)) return WaitOutcome::Restart;
    if (process.state() == QProcess::NotRunning || process.waitForFinished(kPollMs)) {
      if ((crash && crash->Wait(0)) || DiedOfCrashSignal(process)) return WaitOutcome::Crash;
      return WaitOutcome::ProcessEnded;
    }
    if (timer.elapsed() >= timeoutMs) return WaitOutcome::TimedOut;
  }
}

}  // namespace

bool Watchdog::Run() {
  CFMappingLog block(0, LogBlockName(), LogMutexName());
  // The watchdog's own lines go into the block too, and so into the file.
  SetLogger(&block, LOG_INFO);
  // Earlier runs' lines stay in the file; it is kept bounded like every log.
  CFileLog logFile;
  bool logOpen = false;
  auto saveLog = [&] {
    if (block.GetTextCount() == 0) return;
    if (!logOpen) logOpen = logFile.OpenFileA(kWatchdogLogName);
    if (logOpen) block.SaveAsFile(&logFile);
  };
  std::vector<std::string> args;
  for (const QString& a : QCoreApplication::arguments()) args.push_back(a.toStdString());
  LogRunStart(args);

  bool startedByRestart = false;
  bool reportDue = false;
  for (int copies = 0; copies < kMaxWorkingCopies; ++copies) {
    LogTextA2("Watchdog: starting the working copy");
    saveLog();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program_, {QStringLiteral("-run")});
    if (!process.waitForStarted()) {
      LogTextA4("Watchdog: the working copy could not be started: %s", process.errorString().toUtf8().constData());
      break;
    }
    auto crash = platform::NamedEvent::Open(CrashEventName());
    // Without the crash event only the process is waited on.
    auto restart = crash ? platform::NamedEvent::Open(RestartEventName()) : nullptr;

    bool newCopy = false;
    for (int wait = 1;; ++wait) {
      const WaitOutcome outcome = WaitOnce(process, crash.get(), restart.get(), waitMs_);
      saveLog();
      if (outcome == WaitOutcome::TimedOut) continue;
      if (outcome == WaitOutcome::Crash) {
        // A copy started by a restart may see the old copy's signal first.
        if (startedByRestart && wait == 1) {
          LogTextA2("Watchdog: crash signal in the first wait after a restart ignored");
          startedByRestart = false;
          continue;
        }
        LogTextA2("Watchdog: the working copy crashed (wait %d)", wait);
        reportDue = true;
      } else if (outcome == WaitOutcome::Restart) {
        LogTextA2("Watchdog: restart requested");
        startedByRestart = true;
        newCopy = true;
      } else {
        LogTextA2("Watchdog: the working copy ended (exit code %d)", process.exitCode());
      }
      break;
    }
    if (!newCopy) {
      // The crash event comes before the dump is written: the reporter
      // starts once the crashed copy has gone, so that it finds the dump
      // complete, and the copy's last log lines are in the file by then.
      if (reportDue && process.state() != QProcess::NotRunning && !process.waitForFinished(kCrashEndMs))
        LogTextA2("Watchdog: the crashed working copy has not ended; reporting anyway");
      break;
    }
    // Two working copies never run at once: the old one makes way first.
    if (!process.waitForFinished(kRestartGraceMs)) LogTextA2("Watchdog: the old working copy did not end; ending it");
  }

  if (reportDue) {
    saveLog();
    // The reporter outlives the watchdog: it must not write into the
    // watchdog's output, which may be a pipe that is gone by then (and a
    // write to it would end the reporter). It logs into its own file.
    QProcess reporter;
    reporter.setProgram(program_);
    reporter.setArguments({QStringLiteral("-report")});
    reporter.setStandardOutputFile(QProcess::nullDevice());
    reporter.setStandardErrorFile(QProcess::nullDevice());
    const bool started = reporter.startDetached();
    LogTextA2("Watchdog: crash reporter %s", started ? "started" : "could not be started");
  }
  saveLog();
  ResetLog();
  return reportDue;
}

}  // namespace app
