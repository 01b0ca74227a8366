// The demo disk for the desktop program's tests: an MBR image with FAT32,
// NTFS and exFAT volumes whose files were written and then partly deleted
// (tests/fixtures/make-demo-disk.sh), and the home page listing it.
#pragma once

#include <QProcess>
#include <QString>
#include <QtTest>

#include "ui/home_page.h"
#include "ui/main_frame.h"

namespace uitest {

// Makes the demo disk in `dir`: sample-disk.img, originals/N/... and
// deleted.txt ("N<TAB>path" of every deleted file). False when the maker failed.
inline bool MakeDemoDisk(const QString& dir) {
  QProcess make;
  make.start("bash", {QStringLiteral(BRONTALIX_SOURCE_DIR "/tests/fixtures/make-demo-disk.sh"), dir});
  return make.waitForFinished(120000) && make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0;
}

// The home page of a shown main window once its first listing is done;
// null when it never finished.
inline ui::CUndeletePartiPage* ListedHome(ui::CUndeleteMainFrame& frame) {
  frame.show();
  auto* home = qobject_cast<ui::CUndeletePartiPage*>(frame.Controller().Pages().front());
  if (!home || !QTest::qWaitFor([home] { return home->Listed(); }, 10000)) return nullptr;
  return home;
}

}  // namespace uitest
