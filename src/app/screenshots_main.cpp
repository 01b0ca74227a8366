// brontalix-screenshots OUTDIR [CODE...]: renders the desktop program's
// windows to PNG files in each language named by its two-letter code (by
// default English, Polish and Simplified Chinese). With
// BRONTALIX_SCREENSHOT_IMAGE naming a disk image (scripts/screenshots makes
// the demo disk), the home page lists it and the browser shows its first
// volume; with BRONTALIX_SCREENSHOT_DEEP_IMAGE naming another (a FAT32 drive
// formatted NTFS), its deep scan's pages are shown. For each language CODE:
//   home-CODE.png             the home page with its volume list
//   language-menu-CODE.png    the home page with the language menu open
//   loading-CODE.png          the loading dialog of the first listing
//   browser-CODE.png          the file browser: folder tree and file list
//   browser-find-CODE.png     the browser with the find dialog open
//   browser-small-CODE.png    the browser in the smallest window
//   thumbnails-CODE.png       the browser's thumbnail view of a folder of pictures
//   search-dialog-CODE.png    the search dialog with every pane open
//   browser-search-CODE.png   the search tab with the ticked results of "*.jpg"
//   building-CODE.png         the directory-building dialog over the browser
//   deep-scan-CODE.png        the deep scan's progress dialog over the browser
//   partitions-CODE.png       a deep scan's page on its "Partitions found" tab
//   partition-opened-CODE.png a candidate's tree opened from that tab
//   preview-TAB-CODE.png      the file preview on its text, hex and picture tab
//   save-where-CODE.png       the dialog that asks where to save
//   saving-CODE.png           the saving progress dialog, half way
//   saved-CODE.png            the summary after saving
//   save-one-CODE.png         the small dialog of one file saved alone
//   report-CODE.png           the error report dialog after a crash
//   report-text-CODE.png      its contents dialog showing the log as text
//   report-hex-CODE.png       its contents dialog showing the dump as hex rows
// Meant for Qt's offscreen platform (scripts/screenshots sets it).
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>

#include <cstdio>
#include <list>
#include <memory>
#include <string>

#include "app/report_dialog.h"
#include "app/startup.h"
#include "common/language_pack.h"
#include "core/volumes.h"
#include "model/file_node.h"
#include "ui/deep_scan_flow.h"
#include "ui/file_browser_page.h"
#include "ui/find_file_dlg.h"
#include "ui/folder_tree_model.h"
#include "ui/home_page.h"
#include "ui/language.h"
#include "ui/main_frame.h"
#include "ui/preview_dialog.h"
#include "ui/progress_dialogs.h"
#include "ui/save/save_destination_dlg.h"
#include "ui/save/save_progress_dlg.h"
#include "ui/save/single_recover.h"
#include "ui/search_file_dlg.h"
#include "ui/thumbnail_view.h"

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
// at `at`, or centred when `at` is null. The offscreen platform draws no
// window frames, so a dialog gets a plain title bar with its caption.
QPixmap WithWindowOn(QWidget& frame, QWidget& window, QPoint at = {}) {
  QPixmap shot = frame.grab();
  const QPixmap content = window.grab();
  const bool titled = window.isWindow() && !window.windowTitle().isEmpty() && !qobject_cast<QMenu*>(&window);
  const int bar = titled ? 26 : 0;
  const QSize size(content.width(), content.height() + bar);
  if (at.isNull()) at = QPoint((shot.width() - size.width()) / 2, (shot.height() - size.height()) / 2);
  at.setX(std::max(0, std::min(at.x(), shot.width() - size.width())));
  QPainter painter(&shot);
  if (titled) {
    const QRect title(at, QSize(size.width(), bar));
    painter.fillRect(title, QColor(0xDD, 0xE3, 0xEC));
    painter.setPen(QColor(0x20, 0x20, 0x20));
    painter.drawText(title.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(window.windowTitle(), Qt::ElideRight, title.width() - 20));
  }
  painter.drawPixmap(at + QPoint(0, bar), content);
  painter.setPen(QColor(0x80, 0x80, 0x80));
  painter.drawRect(QRect(at, size).adjusted(0, 0, -1, -1));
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

// The folder of that name below `node`, depth first.
CFileNode* FolderNamed(CFileNode* node, std::u16string_view name) {
  for (CFileNode* c = node->FirstChild(); c; c = c->NextSibling()) {
    const IFileProperties* p = c->GetProperties();
    if (p && IsFolder(*p) && NameOf(*p) == name) return c;
    if (CFileNode* found = FolderNamed(c, name)) return found;
  }
  return nullptr;
}

// The preview of a small text file on its text and hex tabs, and of a
// picture on its picture tab.
bool RenderPreview(const QDir& out, const QString& code) {
  QByteArray text;
  for (int i = 1; i <= 40; ++i)
    text += QByteArray("Line ") + QByteArray::number(i) + " of a letter to the bank, written in plain text.\r\n";
  QImage picture(480, 320, QImage::Format_RGB32);
  picture.fill(QColor(0x3C, 0x78, 0xC8));
  {
    QPainter p(&picture);
    p.fillRect(QRect(0, 200, 480, 120), QColor(0xE8, 0xD8, 0xA0));
    p.setBrush(QColor(0xFF, 0xD0, 0x40));
    p.drawEllipse(QPoint(360, 80), 40, 40);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  bool ok = true;
  struct Shot {
    const QByteArray* bytes;
    const char* name;
    int tab;
    const char* file;
  };
  for (const Shot& shot : {Shot{&text, "Bank letter.txt", ui::DRFilePreviewDlg::kTextTab, "preview-text-"},
                           Shot{&text, "Bank letter.txt", ui::DRFilePreviewDlg::kHexTab, "preview-hex-"},
                           Shot{&png, "Holiday at the sea.png", ui::DRFilePreviewDlg::kPictureTab, "preview-picture-"}}) {
    auto dialog = ui::DRFilePreviewDlg::FromBytes(*shot.bytes, QString::fromUtf8(shot.name));
    dialog->Tabs()->setCurrentIndex(shot.tab);
    dialog->show();
    Settle();
    ok = Save(dialog->grab(), out.filePath(shot.file + code + ".png")) && ok;
  }
  return ok;
}

// Where to save, the saving progress half way and the summary, over the browser.
bool RenderSaving(QWidget& frame, ui::CUndeleteFileBrowserPage& browser, const QDir& out, const QString& code) {
  bool ok = true;
  {
    ui::CSelPathSaveFilesDlg where(browser.Root(), browser.Volume(), &frame);
    where.SetPath(QDir::tempPath());
    where.show();
    Settle();
    ok = Save(WithWindowOn(frame, where), out.filePath("save-where-" + code + ".png")) && ok;
  }
  {
    ui::CRecoveringDlg saving(browser.Root(), browser.Volume(), QDir::tempPath(), &frame);
    saving.ShowSample();
    saving.show();
    Settle();
    ok = Save(WithWindowOn(frame, saving), out.filePath("saving-" + code + ".png")) && ok;
  }
  {
    ui::CSaveCompleteDlg saved("/media/backup/rescue/DEMO_FAT32(*, FAT32)", 1234, 3ull << 30, false, &frame);
    saved.show();
    Settle();
    ok = Save(WithWindowOn(frame, saved), out.filePath("saved-" + code + ".png")) && ok;
  }
  {
    ui::CRBClickRecoverFileDlg one(browser.Volume()->device, nullptr, QDir::tempPath() + "/letter.doc", &frame);
    one.ShowSample("Holiday at the sea.png");
    one.show();
    Settle();
    ok = Save(WithWindowOn(frame, one), out.filePath("save-one-" + code + ".png")) && ok;
  }
  return ok;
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

  if (CFileNode* pictures = FolderNamed(browser->Root(), u"Photos 2024")) {
    browser->SelectFolder(pictures);
    browser->OnCommand(ui::CUndeleteFileBrowserPage::kCmdThumbnail);
    for (int i = 0; i < 500 && !browser->ThumbnailView()->VisibleThumbnailsDone(); ++i) {
      Settle();
      QThread::msleep(10);
    }
    Settle();
    ok = Save(frame.grab(), out.filePath("thumbnails-" + code + ".png")) && ok;
    browser->OnCommand(ui::CUndeleteFileBrowserPage::kCmdThumbnail);
    if (CFileNode* folder = FolderWithFiles(browser->Root())) browser->SelectFolder(folder);
    Settle();
  }

  browser->SetSearchDialogRunner([&](ui::CSearchFileDlg& dialog) {
    dialog.ShowAllPanes();
    dialog.show();
    Settle();
    ok = Save(WithWindowOn(frame, dialog), out.filePath("search-dialog-" + code + ".png")) && ok;
    for (int c = 0; c < 4; ++c) dialog.CriterionCheck(ui::CSearchFileDlg::Criterion(c))->setChecked(false);
    dialog.NameEdit()->setText("*.jpg");
    dialog.AutoSelectCheck()->setChecked(true);
    dialog.OkButton()->click();
    return dialog.result();
  });
  browser->OnCommand(ui::CUndeleteFileBrowserPage::kCmdSearchFiles);
  Settle();
  ok = Save(frame.grab(), out.filePath("browser-search-" + code + ".png")) && ok;
  browser->Tabs()->setCurrentIndex(0);
  Settle();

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

  ok = RenderSaving(frame, *browser, out, code) && ok;

  const QSize size = frame.size();
  frame.resize(frame.minimumSize());
  Settle();
  ok = Save(frame.grab(), out.filePath("browser-small-" + code + ".png")) && ok;
  frame.resize(size);
  frame.Controller().GoHome();
  Settle();
  return ok;
}

// The deep scan of BRONTALIX_SCREENSHOT_DEEP_IMAGE: its page on the
// "Partitions found" tab, then the best candidate other than the one on
// show opened from there. Nothing to render without the variable.
bool RenderDeepScanPages(ui::CUndeleteMainFrame& frame, ui::CUndeletePartiPage& home, const QDir& out,
                         const QString& code) {
  const QByteArray image = qgetenv("BRONTALIX_SCREENSHOT_DEEP_IMAGE");
  if (image.isEmpty()) return true;
  // The listing owns the disk the pages read; they go after this returns.
  static std::list<core::VolumeListing> listings;
  core::VolumeListing& listing = listings.emplace_back();
  auto volume = std::make_shared<core::ChosenVolume>();
  std::string error;
  if (!core::ResolveVolume(image.toStdString(), {}, listing, *volume, error)) {
    std::fprintf(stderr, "%s: %s\n", image.constData(), error.c_str());
    return false;
  }
  ui::RunDeepScan(&home, volume, home);
  Settle();
  auto* scanned = qobject_cast<ui::CUndeleteFileBrowserPage*>(frame.Controller().TopPage());
  if (!scanned || !scanned->CandidateList()) return false;
  scanned->Tabs()->setCurrentWidget(scanned->CandidateList()->parentWidget());
  Settle();
  bool ok = Save(frame.grab(), out.filePath("partitions-" + code + ".png"));
  const QString strip = scanned->MessageStrip();
  const qsizetype link = strip.indexOf("href=\"candidate:");
  if (link >= 0) {
    scanned->OpenCandidate(strip.mid(link + 16).section('"', 0, 0).toInt());
    Settle();
    auto* opened = qobject_cast<ui::CUndeleteFileBrowserPage*>(frame.Controller().TopPage());
    if (opened && opened != scanned) {
      opened->FolderTree()->expandAll();
      if (CFileNode* folder = FolderWithFiles(opened->Root())) opened->SelectFolder(folder);
      Settle();
      ok = Save(frame.grab(), out.filePath("partition-opened-" + code + ".png")) && ok;
    }
  }
  frame.Controller().GoHome();
  Settle();
  return ok;
}

// The error report dialog of a crash, and its contents dialog on the log
// (text) and on the dump (hex rows), from a folder with a log and a dump.
bool RenderReport(QWidget& frame, const QDir& out, const QString& code) {
  QTemporaryDir folder;
  if (!folder.isValid()) return false;
  {
    QFile log(folder.filePath("qxrlog.log"));
    if (!log.open(QIODevice::WriteOnly)) return false;
    log.write("Watchdog: starting the working copy\r\nWorking copy of Brontalix Undelete started\r\n"
              "Watchdog: the working copy crashed (wait 3)\r\n");
    QFile dump(folder.filePath("qxrdump0.dmp"));
    if (!dump.open(QIODevice::WriteOnly)) return false;
    QByteArray bytes("BXDUMP");
    for (int i = 0; i < 400; ++i) bytes.append(char(i * 37 % 256));
    dump.write(bytes);
  }
  bool ok = true;
  app::CDlg dialog(app::ReportSetupFor(folder.path()));
  dialog.show();
  Settle();
  ok = Save(WithWindowOn(frame, dialog), out.filePath("report-" + code + ".png")) && ok;
  app::CDetails details(dialog.Entries(), &dialog);
  details.show();
  for (const auto& [row, name] : {std::pair{0, "report-text-"}, std::pair{1, "report-hex-"}}) {
    details.ShowFile(row);
    Settle();
    ok = Save(WithWindowOn(frame, details), out.filePath(name + code + ".png")) && ok;
  }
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
  ok = RenderPreview(out, code) && ok;
  ok = RenderReport(frame, out, code) && ok;
  ok = RenderDeepScanPages(frame, *home, out, code) && ok;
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
