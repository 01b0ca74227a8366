// The demo disk for the desktop program's tests: an MBR image with FAT32,
// NTFS and exFAT volumes whose files were written and then partly deleted
// (tests/fixtures/make-demo-disk.sh), and the home page listing it.
#pragma once

#include <QProcess>
#include <QString>
#include <QtTest>

#include "ui/file_browser_page.h"
#include "ui/home_page.h"
#include "ui/main_frame.h"

namespace uitest {

// Makes the demo disk in `dir`: sample-disk.img, originals/N/... and
// deleted.txt ("N<TAB>path" of every deleted file). False when the maker failed.
// Images an earlier test opened are forgotten, so that a main window made
// after this lists none of them.
inline bool MakeDemoDisk(const QString& dir) {
  ui::CUndeletePartiPage::ForgetOpenedImages();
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

// Like a user: the demo disk made in `dir` opened through the home page's
// "Open disk image..." and the first of its three volumes (FAT32) scanned.
// The browser page of that volume; null when any step failed.
inline ui::CUndeleteFileBrowserPage* ScanDemoVolume(ui::CUndeleteMainFrame& frame, const QString& dir) {
  ui::CUndeletePartiPage::ForgetOpenedImages();
  ui::CUndeletePartiPage::SetListMachineDisks(false);
  ui::CUndeletePartiPage* home = ListedHome(frame);
  if (!home) return nullptr;
  const QString image = dir + QStringLiteral("/sample-disk.img");
  home->SetImagePicker([image] { return image; });
  QTest::mouseClick(home->OpenImageButton(), Qt::LeftButton);
  if (home->VolumeCount() != 3) return nullptr;
  QTest::mouseClick(home->ScanButton(0), Qt::LeftButton);
  return qobject_cast<ui::CUndeleteFileBrowserPage*>(frame.Controller().TopPage());
}

}  // namespace uitest
