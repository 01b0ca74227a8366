#include "app/startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <memory>

#include "app/identity.h"
#include "app/kernel_names.h"
#include "app/watchdog.h"
#include "core/file_systems.h"
#include "diag/log.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "ui/home_page.h"
#include "ui/language.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/texts.h"

namespace app {
namespace {

QString ProductTitle() { return QString::fromStdString(UndeleteDRConfig::Get().ProductName()); }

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

// The crash event, opened before anything can crash: the handler only sets
// it, which is safe inside a signal handler.
platform::NamedEvent* g_crashEvent = nullptr;

extern "C" void OnCrashSignal(int signal) {
  if (g_crashEvent) g_crashEvent->Set();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void InstallCrashHandler() {
  static std::unique_ptr<platform::NamedEvent> event = platform::NamedEvent::Open(CrashEventName());
  g_crashEvent = event.get();
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(s, OnCrashSignal);
}

int EnvMilliseconds(const char* name) {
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
  QApplication::setApplicationDisplayName(ProductTitle());
  core::RegisterFileSystems();
  if (!ui::SelectLanguage(0)) LogTextA2("The chosen language could not be set; English stays");
}

int RunWatchdogStart() {
  if (!CanReadDisks()) ui::ShowInformation(nullptr, ProductTitle(), ui::Text(332));
  InstanceGuard instance(WatchdogMutexName());
  if (!instance.Taken()) {
    ui::ShowInformation(nullptr, ProductTitle(), ui::Text(311));
    return 1;
  }
  Watchdog watchdog(QCoreApplication::applicationFilePath());
  watchdog.Run();
  return 0;
}

int RunWorkingCopy(QApplication& application) {
  // Without a watchdog the block does not exist and lines go nowhere.
  static CFMappingLog log(1, LogBlockName(), LogMutexName());
  SetLogger(&log, 2);

  InstanceGuard instance(WorkingCopyMutexName());
  if (!instance.Taken()) {
    ui::ShowInformation(nullptr, ProductTitle(), ui::Text(311));
    return 1;
  }
  InstallCrashHandler();
  LogTextA2("Working copy of %s %s started", UndeleteDRConfig::Get().ProductName().c_str(),
            UndeleteDRConfig::Get().VersionText().c_str());

  // For automated runs: none of this machine's disks, only opened images.
  if (qEnvironmentVariableIsSet("BRONTALIX_IMAGES_ONLY")) ui::CUndeletePartiPage::SetListMachineDisks(false);
  ui::CUndeleteMainFrame frame;
  frame.show();

  // For automated runs of the whole program (the watchdog's tests): close
  // the window, or crash, after that many milliseconds.
  if (int ms = EnvMilliseconds("BRONTALIX_TEST_QUIT_AFTER_MS"); ms >= 0)
    QTimer::singleShot(ms, &frame, &QWidget::close);
  if (int ms = EnvMilliseconds("BRONTALIX_TEST_CRASH_AFTER_MS"); ms >= 0)
    QTimer::singleShot(ms, &frame, [] { std::raise(SIGSEGV); });

  const int code = application.exec();
  LogTextA2("Working copy ends (%d)", code);
  return code;
}

int RunReport() {
  InitLog(std::string(kDefaultLogName), 0, LOG_FILE);
  LogTextA2("Crash report due: the working copy crashed. The report dialog is not part of this edition.");
  ResetLog();
  return 0;
}

}  // namespace app
