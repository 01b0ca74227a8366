// brontalix-screenshots OUTDIR [CODE...]: renders the main window, and the
// main window with its language menu open, to PNG files in each language
// named by its two-letter code (by default English, Polish and Simplified
// Chinese): OUTDIR/main-EN.png, OUTDIR/main-language-menu-EN.png, ...
// Meant for Qt's offscreen platform (scripts/screenshots sets it).
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <cstdio>

#include "app/startup.h"
#include "common/language_pack.h"
#include "ui/home_page.h"
#include "ui/language.h"
#include "ui/main_frame.h"

namespace {

bool Save(const QPixmap& pixmap, const QString& path) {
  const bool ok = pixmap.save(path, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

bool Render(const lang::LanguageRow& row, const QDir& out) {
  if (!ui::SelectLanguage(row.langId)) {
    std::fprintf(stderr, "language %s could not be loaded\n", row.code);
    return false;
  }
  ui::CUndeleteMainFrame frame;
  frame.show();
  QApplication::processEvents();
  QApplication::processEvents();
  const QString code = QString::fromLatin1(row.code);
  bool ok = Save(frame.grab(), out.filePath("main-" + code + ".png"));

  // The menu is a window of its own: it is drawn onto the main window where
  // it opens, below the language button.
  auto* home = qobject_cast<ui::CUndeletePartiPage*>(frame.Controller().TopPage());
  if (!home) return false;
  QMenu* menu = ui::BuildLanguageMenu(home);
  const QPoint anchor = home->LanguageButton()->mapTo(&frame, QPoint(0, home->LanguageButton()->height()));
  menu->popup(frame.mapToGlobal(anchor));
  QApplication::processEvents();
  QPixmap shot = frame.grab();
  const QPixmap menuShot = menu->grab();
  QPainter painter(&shot);
  painter.drawPixmap(std::max(0, std::min(anchor.x(), shot.width() - menuShot.width())), anchor.y(), menuShot);
  painter.end();
  menu->close();
  ok = Save(shot, out.filePath("main-language-menu-" + code + ".png")) && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  app::PrepareApplication();
  const QStringList args = QApplication::arguments().mid(1);
  if (args.isEmpty()) {
    std::fprintf(stderr, "usage: brontalix-screenshots OUTDIR [CODE...]\n");
    return 2;
  }
  ui::CUndeletePartiPage::SetListMachineDisks(false);
  const QByteArray image = qgetenv("BRONTALIX_SCREENSHOT_IMAGE");
  if (!image.isEmpty()) ui::CUndeletePartiPage::AddImage(QString::fromLocal8Bit(image));
  QDir out(args[0]);
  if (!out.mkpath(".")) return 1;
  QStringList codes = args.mid(1);
  if (codes.isEmpty()) codes = {"EN", "PL", "CN"};
  bool ok = true;
  for (const QString& code : codes) {
    const lang::LanguageRow* row = lang::LanguageForCode(code.toUpper().toStdString());
    if (!row) {
      std::fprintf(stderr, "unknown language code %s\n", qPrintable(code));
      return 2;
    }
    ok = Render(*row, out) && ok;
  }
  return ok ? 0 : 1;
}
