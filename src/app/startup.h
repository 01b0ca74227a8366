// The three roles one executable plays, chosen by its first argument: none
// makes the watchdog, "-run" the working copy, "-report" the crash reporter.
#pragma once

#include <QString>

class QApplication;

namespace app {

struct ReportSetup;

enum class Role { Watchdog, WorkingCopy, Report, Refused };

// Compares the first argument exactly (case matters); further arguments are
// not looked at. Anything else is refused.
Role RoleOfArguments(int argc, const char* const* argv);

// Reading disks needs root; without it the program still opens disk images.
bool CanReadDisks();

// The watchdog start: says once that disks need root (text 332) and goes on,
// refuses a second watchdog (text 311), then runs the watchdog loop. Returns
// the process's exit code.
int RunWatchdogStart();

// The working copy: joins the shared log, refuses a second working copy
// (text 311), installs the crash handler, shows the main window and runs
// the event loop. Returns the process's exit code.
int RunWorkingCopy(QApplication& application);

// The crash reporter: makes the dump's stack readable ("crash-stack.txt")
// and shows the report dialog over the files of the program's data folder.
// Needs the application object. Returns the process's exit code.
int RunReport();

// The report dialog's setup for the files in `folder`: the program's name,
// the archive beside them, the support recipient of the configuration.
ReportSetup ReportSetupFor(const QString& folder);

// Settings names and the language, common to the roles that show anything.
void PrepareApplication();

}  // namespace app
