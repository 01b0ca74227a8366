#include "app/startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "app/crash_dump.h"
#include "app/crash_report.h"
#include "app/identity.h"
#include "app/kernel_names.h"
#include "app/report_dialog.h"
#include "app/watchdog.h"
#include "common/identity.h"
#include "core/file_systems.h"
#include "diag/log.h"
#include "platform/crash_handler.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "platform/system.h"
#include "ui/home_page.h"
#include "ui/language.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/texts.h"
#include "ui/ui_text.h"

namespace app {
namespace {

// Holds the role's named mutex for the life of the process and lets it go
// on an orderly end (a process that dies holding it frees it too: the next
// locker takes it over). Taken() is false when another live process of this
// user holds it. When the mutex cannot be made at all the program goes on.
class InstanceGuard {
 public:
  explicit InstanceGuard(const std::string& name) {
    int error = 0;
    mutex_ = platform::NamedMutex::Open(name, &error);
    if (!mutex_) {
      LogTextA2("Single-instance mutex %s not available (error %d); going on without it", name.c_str(), error);
      return;
    }
    locked_ = mutex_->Lock(0);
  }
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  bool Taken() const { return !mutex_ || locked_; }

 private:
  std::unique_ptr<platform::NamedMutex> mutex_;
  bool locked_ = false;
};

// An allocation that failed for good is said in plain words before the
// crash report: the user can do something about it. A box is only shown on
// the thread that runs the windows; elsewhere the words go to the log.
void ShowMemoryProblem() {
  const QString text = ui::UiFormat(
      "%s has encountered a memory problem and needs to close.\nWe are sorry for the inconvenience.\nYou can "
      "enlarge your virtual memory and try again.",
      {ui::ProductTitle()});
  if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
    if (ui::MessageBoxesSkipped()) {
      ui::ShowInformation(nullptr, QString(), text);
    } else {
      QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok);
      box.exec();
    }
  } else {
    LogTextA4("%s", text.toUtf8().constData());
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  }
}

// An exception nobody caught: the memory problem is said first, anything
// else is logged; then abort() hands over to the crash handler (SIGABRT),
// which sets the crash event and writes the dump.
[[noreturn]] void OnTerminate() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      ShowMemoryProblem();
    } catch (const std::exception& e) {
      LogTextA4("Uncaught exception: %s", e.what());
    } catch (...) {
      LogTextA4("Uncaught exception of an unknown type");
    }
  }
  std::abort();
}

void InstallCrashHandler() {
  // The crash event is opened now: the handler only sets it, which is safe
  // inside a signal handler.
  static std::unique_ptr<platform::NamedEvent> event = platform::NamedEvent::Open(CrashEventName());
  platform::CrashHandlerSetup setup;
  setup.crash_event = event.get();
  setup.dump_folder = platform::ProgramDataDir();
  setup.version = identity::kVersionText;
  if (!platform::InstallCrashHandler(setup)) LogTextA4("The crash handler could not be installed completely");
  std::set_terminate(OnTerminate);
}

// A real fault in a function of ours (the watchdog's tests): the report's
// stack must name it.
[[gnu::noinline]] void CrashForTest() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

// The test triggers below (BRONTALIX_TEST_*) are read only in a build with
// the test hooks (the default; a packaged build turns them off).
bool TestHooks() { return BRONTALIX_TEST_HOOKS != 0; }

int EnvMilliseconds(const char* name) {
  if (!TestHooks()) return -1;
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue(name, &ok);
  return ok && ms >= 0 ? ms : -1;
}

}  // namespace

Role RoleOfArguments(int argc, const char* const* argv) {
  if (argc <= 1) return Role::Watchdog;
  if (std::strcmp(argv[1], "-run") == 0) return Role::WorkingCopy;
  if (std::strcmp(argv[1], "-report") == 0) return Role::Report;
  return Role::Refused;
}

// The owner of /proc/self is the process's effective user.
bool CanReadDisks() { return QFileInfo(QStringLiteral("/proc/self")).ownerId() == 0; }

void PrepareApplication() {
  QCoreApplication::setOrganizationName(UndeleteDRConfig::kSettingsOrganisation);
  QCoreApplication::setApplicationName(UndeleteDRConfig::kSettingsApplication);
  QApplication::setApplicationDisplayName(ui::ProductTitle());
  core::RegisterFileSystems();
  if (!ui::SelectLanguage(0)) LogTextA2("The chosen language could not be set; English stays");
}

int RunWatchdogStart() {
  if (!CanReadDisks()) ui::ShowInformation(nullptr, ui::ProductTitle(), ui::Text(332));
  InstanceGuard instance(WatchdogMutexName());
  if (!instance.Taken()) {
    ui::ShowInformation(nullptr, ui::ProductTitle(), ui::Text(311));
    return 1;
  }
  Watchdog watchdog(QCoreApplication::applicationFilePath());
  watchdog.Run();
  return 0;
}

int RunWorkingCopy(QApplication& application) {
  // Without a watchdog the block does not exist and lines go nowhere.
  static CFMappingLog log(1, LogBlockName(), LogMutexName());
  SetLogger(&log, LOG_INFO);

  InstanceGuard instance(WorkingCopyMutexName());
  if (!instance.Taken()) {
    ui::ShowInformation(nullptr, ui::ProductTitle(), ui::Text(311));
    return 1;
  }
  InstallCrashHandler();
  LogTextA2("Working copy of %s %s started", identity::kProductName, identity::kVersionText);

  // For automated runs: none of this machine's disks, only opened images.
  if (qEnvironmentVariableIsSet("BRONTALIX_IMAGES_ONLY")) ui::CUndeletePartiPage::SetListMachineDisks(false);
  ui::CUndeleteMainFrame frame;
  frame.show();

  // For automated runs of the whole program (the watchdog's tests): close
  // the window, crash, or run out of memory after that many milliseconds.
  if (int ms = EnvMilliseconds("BRONTALIX_TEST_QUIT_AFTER_MS"); ms >= 0)
    QTimer::singleShot(ms, &frame, &QWidget::close);
  if (int ms = EnvMilliseconds("BRONTALIX_TEST_CRASH_AFTER_MS"); ms >= 0) QTimer::singleShot(ms, &frame, CrashForTest);
  if (int ms = EnvMilliseconds("BRONTALIX_TEST_BAD_ALLOC_AFTER_MS"); ms >= 0)
    QTimer::singleShot(ms, &frame, [] { throw std::bad_alloc(); });

  const int code = application.exec();
  LogTextA2("Working copy ends (%d)", code);
  return code;
}

app::ReportSetup ReportSetupFor(const QString& folder) {
  const UndeleteDRConfig& config = UndeleteDRConfig::Get();
  app::ReportSetup setup;
  setup.title = ui::ProductTitle();
  setup.folder = folder;
  setup.archive = app::ReportArchivePath(QCoreApplication::applicationFilePath(), folder);
  setup.supportName = QString::fromStdString(config.SupportName());
  setup.supportAddress = QString::fromStdString(config.SupportAddress());
  return setup;
}

int RunReport() {
  InitLog(std::string(kDefaultLogName), LOG_VERBOSE, LOG_FILE);
  LogTextA2("Crash report due: the working copy crashed");
  const QString folder = QString::fromStdString(platform::ProgramDataDir());

  // The dump made readable, beside it; an older one never stands in for it.
  const QString stack = QDir(folder).filePath(QString::fromUtf8(kCrashStackName));
  QFile::remove(stack);
  const QString dump = QDir(folder).filePath(QString::fromStdString(platform::CrashDumpName(0)));
  if (QFileInfo::exists(dump) &&
      !WriteCrashStack(dump.toStdString(), stack.toStdString(), identity::kProductName))
    LogTextA4("Crash report: the stack of %s could not be written", qPrintable(dump));

  app::CDlg dialog(ReportSetupFor(folder));
  // For automated runs: press a button as soon as the dialog is up.
  const QString press = TestHooks() ? qEnvironmentVariable("BRONTALIX_TEST_REPORT") : QString();
  if (press == QLatin1String("send"))
    QTimer::singleShot(0, &dialog, &app::CDlg::Send);
  else if (press == QLatin1String("close"))
    QTimer::singleShot(0, &dialog, &QDialog::reject);
  const int result = dialog.exec();
  LogTextA2("Crash report: %s", result == QDialog::Accepted ? "sent" : "not sent");
  ResetLog();
  return 0;
}

}  // namespace app
