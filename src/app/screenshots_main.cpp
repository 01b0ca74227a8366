// brontalix-screenshots OUTDIR [CODE...]: renders the desktop program's
// windows to PNG files in each language named by its two-letter code (by
// default English, Polish and Simplified Chinese). With
// BRONTALIX_SCREENSHOT_IMAGE naming a disk image (scripts/screenshots makes
// the demo disk), the home page lists it and the browser shows its first
// volume. For each language CODE:
//   home-CODE.png             the home page with its volume list
//   language-menu-CODE.png    the home page with the language menu open
//   loading-CODE.png          the loading dialog of the first listing
//   browser-CODE.png          the file browser: folder tree and file list
//   browser-find-CODE.png     the browser with the find dialog open
//   browser-small-CODE.png    the browser in the smallest window
//   building-CODE.png         the directory-building dialog over the browser
//   deep-scan-CODE.png        the deep scan's progress dialog over the browser
// Meant for Qt's offscreen platform (scripts/screenshots sets it).
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTreeView>

#include <cstdio>

#include "app/startup.h"
#include "common/language_pack.h"
#include "model/file_node.h"
#include "ui/file_browser_page.h"
#include "ui/find_file_dlg.h"
#include "ui/folder_tree_model.h"
#include "ui/home_page.h"
#include "ui/language.h"
#include "ui/main_frame.h"
#include "ui/progress_dialogs.h"

namespace {

bool Save(const QPixmap& pixmap, const QString& path) {
  const bool ok = pixmap.save(path, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The window with another top-level window (a menu, a dialog) drawn on it
// at `at`, or centred when `at` is null.
QPixmap WithWindowOn(QWidget& frame, QWidget& window, QPoint at = {}) {
  QPixmap shot = frame.grab();
  const QPixmap top = window.grab();
  if (at.isNull()) at = QPoint((shot.width() - top.width()) / 2, (shot.height() - top.height()) / 2);
  at.setX(std::max(0, std::min(at.x(), shot.width() - top.width())));
  QPainter painter(&shot);
  painter.drawPixmap(at, top);
  painter.setPen(QColor(0x80, 0x80, 0x80));
  painter.drawRect(QRect(at, top.size()).adjusted(0, 0, -1, -1));
  return shot;
}

// The first folder below `node` that holds files, depth first.
CFileNode* FolderWithFiles(CFileNode* node) {
  for (CFileNode* c = node->FirstChild(); c; c = c->NextSibling()) {
    const IFileProperties* p = c->GetProperties();
    if (p && !IsFolder(*p)) return node;
  }
  for (CFileNode* c = node->FirstChild(); c; c = c->NextSibling())
    if (CFileNode* found = c->FirstChild() ? FolderWithFiles(c) : nullptr) return found;
  return nullptr;
}

bool RenderBrowser(ui::CUndeleteMainFrame& frame, ui::CUndeletePartiPage& home, const QDir& out,
                   const QString& code) {
  if (home.VolumeCount() == 0) {
    std::fprintf(stderr, "no volume listed: set BRONTALIX_SCREENSHOT_IMAGE to a disk image\n");
    return false;
  }
  home.ScanRow(0);
  Settle();
  auto* browser = qobject_cast<ui::CUndeleteFileBrowserPage*>(frame.Controller().TopPage());
  if (!browser) return false;
  browser->FolderTree()->expandAll();
  if (CFileNode* folder = FolderWithFiles(browser->Root())) {
    // One folder ticked, so that the tree shows ticked and partly ticked marks.
    browser->TreeModel()->setData(browser->TreeModel()->IndexOf(folder), Qt::Checked, Qt::CheckStateRole);
    browser->SelectFolder(folder);
  }
  Settle();
  bool ok = Save(frame.grab(), out.filePath("browser-" + code + ".png"));

  browser->OnCommand(ui::CUndeleteFileBrowserPage::kCmdFindFile);
  Settle();
  if (ui::CFindFileDlg* find = browser->FindDialog()) {
    find->NameEdit()->setText("*.jpg");
    find->adjustSize();
    Settle();
    ok = Save(WithWindowOn(frame, *find, QPoint(frame.width() - find->width() - 40, 120)),
              out.filePath("browser-find-" + code + ".png")) &&
         ok;
    find->close();
  }

  {
    ui::CBuildDirectoryDlg building(&frame);
    building.ShowSample();
    building.adjustSize();
    Settle();
    ok = Save(WithWindowOn(frame, building), out.filePath("building-" + code + ".png")) && ok;
  }
  {
    ui::CFullScanDlg scanning(&frame);
    scanning.ShowSample();
    scanning.adjustSize();
    Settle();
    ok = Save(WithWindowOn(frame, scanning), out.filePath("deep-scan-" + code + ".png")) && ok;
  }

  const QSize size = frame.size();
  frame.resize(frame.minimumSize());
  Settle();
  ok = Save(frame.grab(), out.filePath("browser-small-" + code + ".png")) && ok;
  frame.resize(size);
  frame.Controller().GoHome();
  Settle();
  return ok;
}

bool Render(const lang::LanguageRow& row, const QDir& out) {
  if (!ui::SelectLanguage(row.langId)) {
    std::fprintf(stderr, "language %s could not be loaded\n", row.code);
    return false;
  }
  ui::CUndeleteMainFrame frame;
  frame.show();
  auto* home = qobject_cast<ui::CUndeletePartiPage*>(frame.Controller().TopPage());
  if (!home) return false;
  for (int i = 0; i < 200 && !home->Listed(); ++i) Settle();
  Settle();
  const QString code = QString::fromLatin1(row.code);
  bool ok = Save(frame.grab(), out.filePath("home-" + code + ".png"));

  // The menu is a window of its own: it is drawn onto the main window where
  // it opens, below the language button.
  QMenu* menu = ui::BuildLanguageMenu(home);
  const QPoint anchor = home->LanguageButton()->mapTo(&frame, QPoint(0, home->LanguageButton()->height()));
  menu->popup(frame.mapToGlobal(anchor));
  Settle();
  ok = Save(WithWindowOn(frame, *menu, anchor), out.filePath("language-menu-" + code + ".png")) && ok;
  menu->close();

  {
    std::unique_ptr<QDialog> loading = ui::MakeLoadingDialog(&frame);
    loading->adjustSize();
    Settle();
    ok = Save(WithWindowOn(frame, *loading), out.filePath("loading-" + code + ".png")) && ok;
  }
  return RenderBrowser(frame, *home, out, code) && ok;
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
  // Messages go to standard error rather than waiting for a click.
  qputenv("BRONTALIX_NO_MESSAGE_BOX", "1");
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
