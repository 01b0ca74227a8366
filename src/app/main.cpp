// brontalix-undelete: the desktop program. Started without an argument it is
// the watchdog, which starts it again with "-run" as the working copy (the
// window) and, after a crash, with "-report".
#include <QApplication>

#include <cstdio>

#include "app/startup.h"
#include "diag/log.h"

int main(int argc, char** argv) {
  const app::Role role = app::RoleOfArguments(argc, argv);
  switch (role) {
    case app::Role::Refused:
      LogTextA2("Invlidate command line param.");
      std::fprintf(stderr, "brontalix-undelete: the only arguments are -run and -report\n");
      return 2;
    case app::Role::Report:
    case app::Role::Watchdog:
    case app::Role::WorkingCopy:
      break;
  }
  QApplication application(argc, argv);
  app::PrepareApplication();
  if (role == app::Role::Report) return app::RunReport();
  return role == app::Role::Watchdog ? app::RunWatchdogStart() : app::RunWorkingCopy(application);
}
