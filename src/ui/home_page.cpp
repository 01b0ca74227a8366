/*
 * Runs the program's first page. It lists the volumes of this computer's disks and of opened disk
 * images through core::ListAllVolumes, and shows them in a table with a scan button for each row
 * that has a volume. A scan reads the volume's deleted files and moves the controller to a file
 * browser page, or offers a deep scan when there is no reader or nothing was found. State that
 * must outlive a page lives in file-level globals, because a language change replaces the page
 * with a new one. The page paints its own head bar and side band and places its widgets by hand.
 */
#include "ui/home_page.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

#include "common/identity.h"
#include "common/language_pack.h"
#include "core/operations.h"
#include "diag/log.h"
#include "model/file_system_registry.h"
#include "ui/candidate_list_model.h"
#include "ui/deep_scan_flow.h"
#include "ui/file_browser_page.h"
#include "ui/language.h"
#include "ui/list_model.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/progress_dialogs.h"
#include "ui/rec_mode_controller.h"
#include "ui/texts.h"
#include "ui/ui_text.h"

namespace ui {
namespace {

const QColor kPageBackground(0xEF, 0xF3, 0xF7);
const QColor kBand(0x52, 0x52, 0x52);
const QColor kHeadBar(0xFF, 0xFF, 0xFF);
const QColor kDescriptionPanel(0x6C, 0x6D, 0x6E);
// The description panel in page coordinates; painting and LayOut both clip it to the band's width
// and to 8 px above the bottom.
const QRect kDescriptionRect(QPoint(24, 354), QPoint(218, 577));
constexpr int kMargin = 7;

// Program-wide: the lists are built inside the loading dialog only the first
// time after start-up; the images the user opened stay listed when a
// language change makes a new home page.
bool g_listsBuilt = false;
// When false, only the opened images are listed (ListAllVolumes gets imagesOnly).
bool g_listMachineDisks = true;
// A function-local static: built on first use and shared by every home page.
std::vector<std::string>& Images() {
  static std::vector<std::string> images;
  return images;
}

// Text 402, in every language, marks its link with <Hyperlink> and
// </Hyperlink> tags; the strip is a QLabel's rich text, which takes an
// anchor instead.
QString DeepScanLinkText() {
  // The text is escaped first, so its own markup characters show literally; only the escaped tags
  // are then turned into an anchor. For example, a<Hyperlink>b</Hyperlink> becomes a<a
  // href="deepscan">b</a>.
  QString text = Text(402).toHtmlEscaped();
  text.replace("&lt;Hyperlink&gt;", "<a href=\"deepscan\">").replace("&lt;/Hyperlink&gt;", "</a>");
  return text;
}

bool HasReader(FileSystemType type) {
  const FileSystemDescriptor* fs = FindFileSystem(type);
  // A file system counts as readable only when the registry knows it and it supplies
  // readExistingVolume.
  return fs != nullptr && fs->readExistingVolume != nullptr;
}

}  // namespace

void CUndeletePartiPage::SetListMachineDisks(bool on) { g_listMachineDisks = on; }
const std::vector<std::string>& CUndeletePartiPage::OpenedImages() { return Images(); }
void CUndeletePartiPage::ForgetOpenedImages() { Images().clear(); }
void CUndeletePartiPage::AddImage(const QString& path) {
  // The absolute path is the key, so one file opened through different relative paths is listed
  // once.
  const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
  if (std::find(Images().begin(), Images().end(), file) == Images().end()) Images().push_back(file);
}

CUndeletePartiPage::CUndeletePartiPage(QWidget* parent)
    : CBasePage(parent),
      logo_(new QLabel(this)),
      title_(new QLabel(this)),
      modeButton_(new QToolButton(this)),
      description_(new QLabel(this)),
      refresh_(new QToolButton(this)),
      openImage_(new QToolButton(this)),
      language_(new QToolButton(this)),
      showAll_(new QCheckBox(this)),
      list_(new QTableView(this)) {
  // The home page is the first step: nothing to go back to, nothing next.
  Wizard().next->hide();
  Wizard().back->hide();

  logo_->setPixmap(ProgramIcon().pixmap(36, 36));
  // Centred vertically in the head bar.
  logo_->setGeometry(130, (kHeadBarHeight - 36) / 2, 36, 36);

  QFont titleFont("Lucida Sans Unicode");
  titleFont.setPixelSize(24);
  title_->setFont(titleFont);
  title_->setText(QString::fromUtf8(identity::kShortProductName));
  title_->adjustSize();
  title_->move(180, 20 - title_->height() / 4);

  QFont tahoma("Tahoma");
  tahoma.setPixelSize(12);

  // The one recovery mode: deleted files of a volume. Clicking it lists the
  // volumes anew.
  QFont modeFont("Tahoma");
  modeFont.setPixelSize(15);
  modeFont.setBold(true);
  modeButton_->setFont(modeFont);
  modeButton_->setText(Text(507));
  modeButton_->setCheckable(true);
  modeButton_->setChecked(true);
  modeButton_->setFixedSize(240, 55);
  modeButton_->setStyleSheet(
      "QToolButton { color: #F0EFF2; background: #6E6D6C; border: 1px solid #8A8988; border-radius: 4px; }"
      "QToolButton:checked { background: #3C78C8; border-color: #5A96E6; }");
  connect(modeButton_, &QToolButton::clicked, this, [this] {
    // Clicking a checkable button would untick it; ticking it again keeps the only mode shown as
    // chosen.
    modeButton_->setChecked(true);
    OnCommand(kCmdListVolumes);
  });

  description_->setFont(tahoma);
  description_->setWordWrap(true);
  description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  description_->setStyleSheet("color: #F0EFF2;");
  description_->setText(
      UiText("Finds the files deleted from a volume of this computer or of a disk image. Pick the volume "
             "in the list and click SCAN."));

  // Applies the shared look of the head bar's buttons and sizes each to its text, which LayOut
  // needs to place them from the right edge.
  auto headButton = [&](QToolButton* b, const QString& text, const QString& tip) {
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setFont(tahoma);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->adjustSize();
  };
  refresh_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  headButton(refresh_, UiText("Refresh"), Text(385));
  openImage_->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  headButton(openImage_, UiText("Open disk image…"),
             UiText("Add a disk image file (.img, .dd, .raw, .bin, .iso) to the list as a further disk."));
  const lang::LanguageRow* row = lang::LanguageForCode(CurrentLanguageCode().toStdString());
  // Falls back to English when the current code has no language row; the arrow marks the button as
  // opening a choice.
  headButton(language_, QString::fromUtf8(row ? row->nativeName : "English") + QString::fromUtf8(" ▾"), {});
  connect(refresh_, &QToolButton::clicked, this, [this] { OnCommand(kCmdRefresh); });
  connect(openImage_, &QToolButton::clicked, this, [this] { OnCommand(kCmdOpenImage); });
  connect(language_, &QToolButton::clicked, this, [this] { OnCommand(kCmdLanguage); });

  showAll_->setFont(tahoma);
  showAll_->setText(UiText("Show all volumes and disks"));
  showAll_->setToolTip(
      UiText("Also list volumes whose file system is not recognised, and every disk as a whole, for a deep scan."));
  // Toggling only rebuilds the rows from the volumes already listed; nothing is read from the
  // disks again.
  connect(showAll_, &QCheckBox::toggled, this, [this] { RebuildList(); });

  list_->setFont(tahoma);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(30);
  list_->setShowGrid(false);
  list_->setAlternatingRowColors(true);
  list_->setWordWrap(false);
  list_->horizontalHeader()->setHighlightSections(false);
  list_->setIconSize(QSize(16, 16));

  // OnCommand opens the picker through this member; a null picker or an empty path counts as
  // cancelled.
  imagePicker_ = [this] {
    return QFileDialog::getOpenFileName(
        this, UiText("Open disk image"), QString(),
        UiText("Disk images (*.img *.dd *.raw *.bin *.iso);;All files (*)"));
  };

  // The page is on screen before the first listing starts; later pages
  // (after a language change) list at once.
  if (!g_listsBuilt)
    QTimer::singleShot(0, this, [this] { OnCommand(kCmdListVolumes); });
  else
    OnCommand(kCmdListVolumes);
}

CUndeletePartiPage::~CUndeletePartiPage() = default;

void CUndeletePartiPage::OnCommand(int command) {
  switch (command) {
    case kCmdListVolumes:
    case kCmdRefresh:
      ListVolumes();
      return;
    case 138:
    case 139:
    case 140:
      return;  // the other modes of the general home page: not in this program
    case kCmdOpenImage: {
      const QString path = imagePicker_ ? imagePicker_() : QString();
      if (!path.isEmpty()) OpenDiskImage(path);
      return;
    }
    case kCmdLanguage: {
      const int answer = ChooseLanguage(language_, this);
      // 0 means the locale could not be set and 1 means it changed; any other answer leaves the
      // page as it is.
      if (answer == 0) {
        ShowInformation(this, ProductTitle(), "Set locale failed.");
      } else if (answer == 1) {
        // Texts are read when a window is made: a new home page shows the new
        // language. This page goes once control is back in the event loop.
        if (CDRRecModeController* controller = Controller())
          controller->ReplaceHomePage(new CUndeletePartiPage(parentWidget()));
      }
      return;
    }
    default:
      CBasePage::OnCommand(command);
  }
}

void CUndeletePartiPage::ListVolumes() {
  // busy_ guards against re-entry: a later listing pumps events, so a click could arrive while it
  // runs.
  if (busy_) return;
  busy_ = true;
  if (Controller()) Controller()->SetMode(0);
  // The old list goes first, and with it the devices of its volumes.
  list_->setModel(nullptr);
  delete adapter_;
  adapter_ = nullptr;
  model_ = nullptr;
  disks_.reset();

  auto disks = std::make_shared<ListedDisks>();
  std::string error;
  bool ok = false;
  // The listing works on a copy, so changes to the global list during it do not affect this pass.
  const std::vector<std::string> images = Images();
  const bool imagesOnly = !g_listMachineDisks;
  // The first listing runs behind the loading dialog. Later ones disable the page and pump events
  // through the callback, so the window keeps painting without taking input.
  if (!g_listsBuilt) {
    RunBehindLoadingDialog(this, [&] { ok = core::ListAllVolumes(images, imagesOnly, disks->listing, error); });
    g_listsBuilt = true;
  } else {
    setEnabled(false);
    ok = core::ListAllVolumes(images, imagesOnly, disks->listing, error, [] { QCoreApplication::processEvents(); });
    setEnabled(true);
  }
  // A failed listing is reported, but its result is still kept and shown, so whatever was listed
  // stays usable.
  if (!ok) {
    LogTextA1("Listing the volumes failed: %s", error.c_str());
    ShowInformation(this, ProductTitle(), QString::fromStdString(error));
  }
  disks_ = std::move(disks);
  listed_ = true;
  busy_ = false;
  RebuildList();
}

void CUndeletePartiPage::RebuildList() {
  if (!disks_) return;
  // showAll decides which listed disks and volumes become rows.
  auto rows = CDRPartiListModel::RowsOf(disks_, showAll_->isChecked());
  auto model = std::make_unique<CDRPartiListModel>(std::move(rows));
  model_ = model.get();
  // The old adapter is deleted only after the view holds the new one.
  auto* old = adapter_;
  adapter_ = new ListModelAdapter(std::move(model), CDRPartiListModel::Columns(), this);
  adapter_->SetFoldersFirst(false);
  list_->setModel(adapter_);
  delete old;
  const auto& columns = adapter_->Columns();
  for (size_t c = 0; c < columns.size(); ++c) list_->setColumnWidth(static_cast<int>(c), columns[c].width);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->setSortingEnabled(false);
  // Scan buttons are made again on every rebuild, so the row each lambda captures always matches
  // the current model.
  for (int r = 0; r < model_->GetRowCount(); ++r) {
    if (!model_->At(r).volume) continue;  // a disk that did not open: nothing to scan
    auto* scan = new QPushButton(Text(384));
    scan->setObjectName(QStringLiteral("scan-%1").arg(r));
    scan->setCursor(Qt::PointingHandCursor);
    scan->setStyleSheet(
        "QPushButton { color: white; background: #3C78C8; border: none; border-radius: 3px; padding: 3px 18px; "
        "font-weight: bold; margin: 3px 24px; } QPushButton:hover { background: #5A96E6; }");
    connect(scan, &QPushButton::clicked, this, [this, r] { ScanRow(r); });
    // The button sits in the operation column as the view's index widget.
    list_->setIndexWidget(adapter_->index(r, CDRPartiListModel::kColOperation), scan);
  }
  LayOut();
  update();
}

int CUndeletePartiPage::VolumeCount() const { return model_ ? model_->GetRowCount() : 0; }

const CDRPartiListModel::Row* CUndeletePartiPage::VolumeRow(int row) const {
  if (!model_ || row < 0 || row >= model_->GetRowCount()) return nullptr;
  return &model_->At(row);
}

QAbstractButton* CUndeletePartiPage::ScanButton(int row) const {
  if (!adapter_ || row < 0 || row >= VolumeCount()) return nullptr;
  return qobject_cast<QAbstractButton*>(list_->indexWidget(adapter_->index(row, CDRPartiListModel::kColOperation)));
}

bool CUndeletePartiPage::OpenDiskImage(const QString& path) {
  const QFileInfo info(path);
  const std::string file = info.absoluteFilePath().toStdString();
  // A missing path or a directory is refused before anything is listed.
  if (!info.exists() || !info.isFile()) {
    ShowInformation(this, ProductTitle(), UiFormat("The file \"%s\" does not exist.", {path}));
    return false;
  }
  // A file under 512 bytes, shorter than one sector as the message says, is refused.
  if (info.size() < 512) {
    ShowInformation(this, ProductTitle(),
                    UiFormat("\"%s\" is not a disk image: it is shorter than one sector.", {info.fileName()}));
    return false;
  }
  auto& images = Images();
  // A path already opened is not added again, but the volumes are still listed anew.
  const bool added = std::find(images.begin(), images.end(), file) == images.end();
  if (added) images.push_back(file);
  ListVolumes();
  // The image is listed, or its listing failed (the message was shown).
  bool known = false;
  bool any = false;
  if (disks_) {
    // Items are matched to the image by disk path; the image counts as known when any of its items
    // has a recognised file system.
    for (const DriveItem& item : disks_->listing.items) {
      if (core::ItemDiskPath(item) != file) continue;
      any = true;
      known = known || item.fileSystemType != FS_UNKNOWN;
    }
  }
  if (!any) {
    // Only an image this call added is forgotten again; the list is then rebuilt without it, so
    // later listings do not try it.
    if (added) {
      images.erase(std::remove(images.begin(), images.end(), file), images.end());
      ListVolumes();
    }
    ShowInformation(this, ProductTitle(), UiFormat("\"%s\" could not be read as a disk image.", {info.fileName()}));
    return false;
  }
  // The image stays opened and true is returned; the message only points to the show-all box,
  // which lists unknown file systems for a deep scan.
  if (!known && !showAll_->isChecked()) {
    ShowInformation(this, ProductTitle(),
                    UiFormat("No volume of a file system this program reads was found in \"%s\". Turn on \"Show all "
                             "volumes and disks\" to deep-scan it for files by their content.",
                             {info.fileName()}));
  }
  return true;
}

void CUndeletePartiPage::OfferDeepScan(const std::shared_ptr<const core::ChosenVolume>& volume, const QString& why) {
  const QString question =
      why + "\n\n" + UiText("Run a deep scan of it instead, to find files by what they hold?");
  // The deep scan runs only on a Yes, with this page as its host.
  if (AskYesNo(this, ProductTitle(), question)) RunDeepScan(this, volume, *this);
}

void CUndeletePartiPage::ScanRow(int row) {
  const CDRPartiListModel::Row* r = VolumeRow(row);
  // Rows without a volume and clicks during a listing or another read do nothing.
  if (!r || !r->volume || busy_) return;
  const std::shared_ptr<const core::ChosenVolume> volume = r->volume;
  // A BitLocker volume gets only a message and no deep scan offer.
  if (volume->fileSystemType == FS_BITLOCKER) {
    ShowInformation(this, ProductTitle(), Text(387));
    return;
  }
  if (!HasReader(volume->fileSystemType)) {
    // A whole disk and a volume without a reader get different reasons in the same offer.
    OfferDeepScan(volume, r->wholeDisk ? UiText("A whole disk has no file system of its own to read.") : Text(280));
    return;
  }
  // busy_ stays set while the dialog pumps events, so further scan clicks and listings are
  // ignored.
  busy_ = true;
  core::ReadFailure failure = core::ReadFailure::kNone;
  std::string error;
  FileTreePtr<> tree;
  {
    CBuildDirectoryDlg dialog(this);
    dialog.Begin();
    tree = core::ReadDeletedFiles(*volume, &dialog, dialog.Pump(), error, core::EmptyFolders::kKeep, &failure);
    dialog.End();
  }
  busy_ = false;
  if (!tree) {
    // Cancelling leaves the page as it was; an empty result offers a deep scan; any other failure
    // shows the reader's error text.
    switch (failure) {
      case core::ReadFailure::kCancelled:
        return;  // the page stays as it was
      case core::ReadFailure::kNothingFound:
        OfferDeepScan(volume, Text(106));
        return;
      default:
        ShowInformation(this, ProductTitle(), QString::fromStdString(error));
        return;
    }
  }
  // A volume whose reader found no file and no folder at all: an empty
  // browser would help nobody, the deep scan may.
  const CFileNode* volumeRoot = tree->FirstChild();
  if (volumeRoot == nullptr || volumeRoot->FirstChild() == nullptr) {
    tree.reset();
    OfferDeepScan(volume, Text(106));
    return;
  }
  GoToFileBrowser(std::move(tree), volume);
}

bool CUndeletePartiPage::GoToFileBrowser(FileTreePtr<> root, std::shared_ptr<const core::ChosenVolume> volume) {
  return GoToDeepScanTree(std::move(root), std::move(volume), nullptr, 0, false);
}

bool CUndeletePartiPage::GoToDeepScanTree(FileTreePtr<> root, std::shared_ptr<const core::ChosenVolume> volume,
                                          std::shared_ptr<DeepScanFindings> findings, int shown, bool onTop) {
  // An empty tree is worth a page only for the deep scan's list of
  // candidates, which is then the way to the files.
  const bool candidates = findings && !findings->Candidates().empty();
  if (!root || (root->FirstChild() == nullptr && !candidates)) {
    root.reset();
    ShowInformation(this, ProductTitle(), Text(106));
    return false;
  }
  // Stats are recounted before they are read, so the strip's file count matches the tree.
  root->RecountStats();
  SelectionStats stats;
  root->GetStats(&stats);
  auto* page = new CUndeleteFileBrowserPage(std::move(root), std::move(volume), this);
  if (findings) {
    // After a deep scan the strip says what it found, in place of the offer
    // of one.
    page->SetDeepScanFindings(std::move(findings), shown);
  } else {
    QString strip = page->MessageStrip();
    // Without a strip of the browser's own, the page shows the number of files found; the count is
    // escaped because the strip is rich text.
    if (strip.isEmpty()) strip = UiFormat("%d files found", {QString::number(stats.files)}).toHtmlEscaped();
    page->SetMessageStrip(strip + DeepScanLinkText());
  }
  if (Controller()) {
    // A deep scan's new tree replaces the browser page it started from; a
    // candidate opened from its list goes on top, and Back returns.
    if (!onTop) Controller()->GoHome();
    Controller()->PushPage(page);
  }
  return true;
}

void CUndeletePartiPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Painted in layers: background, white head bar with a grey line under it, dark side band, then
  // the description panel clipped exactly as LayOut clips the label.
  p.fillRect(rect(), kPageBackground);
  p.fillRect(QRect(0, 0, width(), kHeadBarHeight), kHeadBar);
  p.setPen(QColor(0xD0, 0xD0, 0xD0));
  p.drawLine(0, kHeadBarHeight - 1, width(), kHeadBarHeight - 1);
  p.fillRect(QRect(0, kHeadBarHeight, kBandWidth, height() - kHeadBarHeight), kBand);
  p.fillRect(kDescriptionRect.intersected(QRect(0, 0, kBandWidth, height() - 8)), kDescriptionPanel);
}

void CUndeletePartiPage::resizeEvent(QResizeEvent* event) {
  CBasePage::resizeEvent(event);
  LayOut();
}

void CUndeletePartiPage::LayOut() {
  const QSize s = size();
  int x = s.width() - 12;
  // Buttons are placed right to left: language ends 12 px from the right edge, with 8 px between
  // buttons. For example, at width 800 a 90 px language button starts at x = 698.
  for (QToolButton* b : {language_, openImage_, refresh_}) {
    x -= b->width();
    b->move(x, (kHeadBarHeight - b->height()) / 2);
    x -= 8;
  }
  modeButton_->move(5, kHeadBarHeight + 12);
  const QRect panel = kDescriptionRect.intersected(QRect(0, 0, kBandWidth, s.height() - 8));
  description_->setGeometry(panel.adjusted(10, 12, -10, -12));
  // The description is hidden when its clipped panel is 40 px tall or less, as in a very short
  // window.
  description_->setVisible(panel.height() > 40);
  const int left = kBandWidth + kMargin;
  const int top = kHeadBarHeight + kMargin;
  const int right = s.width() - kMargin;
  showAll_->adjustSize();
  const int bottom = s.height() - kMargin;
  showAll_->move(left, bottom - showAll_->height());
  // The list fills from the head bar down to kMargin above the show-all box. For example, at
  // height 600 with a 20 px box, bottom is 593 and the list ends at 566.
  list_->setGeometry(left, top, right - left, bottom - showAll_->height() - kMargin - top);
}

}  // namespace ui
