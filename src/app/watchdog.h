// The watchdog: keeps the shared log block, starts the working copy, copies
// the log into "qxrlog.log" of the program's data folder after every wait
// (at least every 5 s), and when the working copy crashes starts the crash
// reporter once.
#pragma once

#include <QString>

namespace app {

class Watchdog {
 public:
  // `program` is this executable; it is started with "-run" and "-report".
  explicit Watchdog(QString program, int waitMs = 5000) : program_(std::move(program)), waitMs_(waitMs) {}

  // Runs until a working copy ends without a restart request. True when the
  // crash reporter was started.
  bool Run();

 private:
  QString program_;
  int waitMs_;
};

}  // namespace app
