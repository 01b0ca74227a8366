/*
 * Validates a destination folder for the ticked files and runs the save into it. Free functions
 * check the path text, the mount that holds the path's nearest existing folder, and whether that
 * folder accepts a probe file. CSelPathSaveFilesDlg keeps its data in State: the selection counts
 * come from the tree root when the dialog is built and again after unticking. Typing a path,
 * choosing a tree folder or calling SetPath recomputes the space line. OK, or exec() with a
 * scripted answer, reaches SaveTo, which runs CheckAll's checks in order and only then builds
 * CRecoveringDlg and the summary dialog.
 */
#include "ui/save/save_destination_dlg.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "common/format.h"
#include "core/selection.h"
#include "model/file_properties.h"
#include "platform/file_output.h"
#include "platform/system.h"
#include "ui/message_box.h"
#include "ui/save/save_progress_dlg.h"
#include "ui/texts.h"
#include "ui/ui_text.h"

namespace ui {
namespace {

constexpr qsizetype kMaxPathChars = 245;
// 4 << 30 is 4,294,967,296, one more than the largest 32-bit size, so a file of exactly this size
// is already refused.
constexpr uint64_t kFatFileLimit = uint64_t{4} << 30;  // FAT keeps a file's size in 32 bits
const QString kProbeName = QStringLiteral("@q_x_r_1_2_3_4.try");

QString SizeText(uint64_t bytes) { return QString::fromStdString(FormatSizeText(bytes)); }

// A numbered text with its "%s" and "%d" fields filled in order.
QString FillFields(QString text, std::initializer_list<QString> values) {
  // `from` moves past each inserted value, so a value that itself contains "%s" or "%d" is never
  // filled again. Example: "%s in %d files" with {"2 MB", "7"} fills "%s" at 0, then searches from
  // 4 and fills "%d", giving "2 MB in 7 files". Fields beyond the values are left as they are.
  qsizetype from = 0;
  for (const QString& value : values) {
    const qsizetype s = text.indexOf(QLatin1String("%s"), from), d = text.indexOf(QLatin1String("%d"), from);
    const qsizetype at = s < 0 ? d : (d < 0 ? s : std::min(s, d));
    if (at < 0) break;
    text.replace(at, 2, value);
    from = at + value.size();
  }
  return text;
}

// The path itself when it exists, else its nearest existing ancestor.
QString NearestExisting(const QString& path) {
  // Example: with only "/a" existing, "/a/b/c" becomes "/a/b" and then "/a", which is returned. A
  // missing top-level name such as "/x", or a path with no slash, gives "/".
  QString at = QDir::cleanPath(path);
  // Each step drops one component, so a path of n characters takes fewer than n steps.
  for (qsizetype steps = 0; steps <= path.size() && !QFileInfo::exists(at); ++steps) {
    const qsizetype slash = at.lastIndexOf('/');
    if (slash <= 0) return QStringLiteral("/");
    at.truncate(slash);
  }
  return at;
}

// Anything other than FAT, NTFS or exFAT becomes FS_UNKNOWN, which disables the character check in
// CheckDestination.
FileSystemType TypeOfMount(const platform::MountEntry& mount) {
  switch (platform::KindOfMount(mount)) {
    case platform::MountKind::kFat:
      return FS_FAT32;
    case platform::MountKind::kNtfs:
      return FS_NTFS;
    case platform::MountKind::kExfat:
      return FS_EXFAT;
    case platform::MountKind::kOther:
      break;
  }
  return FS_UNKNOWN;
}

// Makes and removes the probe file in an existing folder.
bool CanWriteInto(const QString& folder) {
  // The folder only counts as writable if the probe can be both created and removed again, so a
  // folder that allows creating but not deleting is refused.
  QFile probe(QDir(folder).filePath(kProbeName));
  if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  probe.close();
  return probe.remove();
}

// The first ticked file of 4 GiB or more below `root`, through ticked folders.
bool HasTickedFileOf4GiB(CFileNode* root) {
  std::vector<CFileNode*> stack;
  // Starts from the root's children, so the root node itself is never tested as a file.
  for (CFileNode* c = root->FirstChild(); c != nullptr; c = c->NextSibling()) stack.push_back(c);
  // Every node is pushed once (the tree has no cycles), so the walk ends.
  while (!stack.empty()) {
    CFileNode* node = stack.back();
    stack.pop_back();
    // An unticked node is skipped together with its whole subtree.
    if (CheckStateOf(node) == CHECK_NONE) continue;
    IFileProperties* p = node->GetProperties();
    // Only a leaf that has properties and is not a folder counts as a file. A folder, or any node
    // with children, has its children pushed instead.
    if (p != nullptr && !IsFolder(*p) && node->FirstChild() == nullptr) {
      if (p->GetSize() >= kFatFileLimit) return true;
      continue;
    }
    for (CFileNode* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) stack.push_back(c);
  }
  return false;
}

}  // namespace

// The checks run in a fixed order, so the first failure decides the result. Length is tested
// before emptiness, so an over-long path always gives kTooLong. A single character other than "/"
// gives kInvalidPath, and "ab" gives kNotAbsolute.
PathCheck CheckDestination(const QString& path) {
  if (path.size() > kMaxPathChars) return PathCheck::kTooLong;
  if (path.isEmpty()) return PathCheck::kEmpty;
  if (path.size() < 2 && path != QStringLiteral("/")) return PathCheck::kInvalidPath;
  if (!path.startsWith('/')) return PathCheck::kNotAbsolute;
  // The trailing slash lets a final "." or ".." step match as well: "/a/.." becomes "/a/../". A
  // name such as "/a/.b" still passes.
  const QString withSlash = path.endsWith('/') ? path : path + '/';
  if (withSlash.contains(QStringLiteral("/./")) || withSlash.contains(QStringLiteral("/../")))
    return PathCheck::kInvalidPath;

  const QString existing = NearestExisting(path);
  const auto mount = platform::MountHolding(existing.toStdString());
  if (mount) {
    // What lies below the mount point is still to be made there: it must
    // hold only characters that the file system takes.
    const FileSystemType type = TypeOfMount(*mount);
    if (type == FS_FAT32 || type == FS_NTFS || type == FS_EXFAT) {
      // Only the part below the mount point is checked. Example: mount "/media/usb" and path
      // "/media/usb/x:y" leave "/x:y", whose ':' gives kInvalidSymbol. Characters above the mount
      // point are not checked.
      const QString below = QDir::cleanPath(path).mid(QString::fromStdString(mount->mount_point).size());
      for (QChar c : below)
        if (QStringLiteral("\\*?:\"<>|").contains(c)) return PathCheck::kInvalidSymbol;
    }
    // Read-only mounts and the two optical-disc file system types are refused, whether or not the
    // folder already exists.
    if (mount->read_only || mount->fs_type == "iso9660" || mount->fs_type == "udf") return PathCheck::kNotWritable;
  }
  // A folder still to be made is not probed: the free-space check refuses it.
  if (QFileInfo(path).isDir() && !CanWriteInto(path)) return PathCheck::kNotWritable;
  return PathCheck::kOk;
}

// kInvalidPath and kNotAbsolute share one text, and kOk maps to 0. Any value the switch does not
// list falls through to 347.
int PathCheckText(PathCheck check) {
  switch (check) {
    case PathCheck::kNotWritable:
      return 341;
    case PathCheck::kInvalidPath:
    case PathCheck::kNotAbsolute:
      return 338;
    case PathCheck::kInvalidSymbol:
      return 344;
    case PathCheck::kTooLong:
      return 345;
    case PathCheck::kEmpty:
      return 346;
    case PathCheck::kOk:
      return 0;
  }
  return 347;
}

FileSystemType DestinationFileSystem(const QString& path) {
  // With no mount found for the path, the result is FS_UNKNOWN, which CheckAll treats as neither
  // NTFS nor FAT.
  const auto mount = platform::MountHolding(NearestExisting(path).toStdString());
  return mount ? TypeOfMount(*mount) : FS_UNKNOWN;
}

struct CSelPathSaveFilesDlg::State {
  CFileSystemNode* root = nullptr;
  std::shared_ptr<const core::ChosenVolume> volume;
  SelectionStats stats;
  platform::VolumeSpace space;
  // When set, exec() takes the path from this function and never shows the window. `noData` and
  // `savedFolder` hold results that are read after the dialog ends.
  std::function<QString()> answer;
  AskFunction ask;
  std::function<void(CRecoveringDlg&)> beforeSave;
  QString savedFolder;
  uint64_t noData = 0;

  QLineEdit* path = nullptr;
  QLabel* selection = nullptr;
  QLabel* spaceLine = nullptr;
  QTreeView* tree = nullptr;
  QFileSystemModel* folders = nullptr;
};

CSelPathSaveFilesDlg::CSelPathSaveFilesDlg(CFileSystemNode* root, std::shared_ptr<const core::ChosenVolume> volume,
                                           QWidget* parent)
    : QDialog(parent), state_(std::make_unique<State>()) {
  State& s = *state_;
  s.root = root;
  s.volume = std::move(volume);
  // A null root leaves the counts at zero. SaveTo returns early for a null root after the checks.
  if (root != nullptr) root->GetStats(&s.stats);
  setWindowTitle(UiText("Select path to save files"));
  resize(520, 460);

  s.selection =
      new QLabel(FillFields(Text(313), {SizeText(s.stats.selectedBytes), QString::number(s.stats.selectedFiles)}));
  s.path = new QLineEdit;
  s.folders = new QFileSystemModel(this);
  // Directories only, so the tree offers folders and no files.
  s.folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  s.folders->setRootPath(QStringLiteral("/"));
  s.tree = new QTreeView;
  s.tree->setModel(s.folders);
  // Every column except the name column is hidden.
  for (int c = 1; c < s.folders->columnCount(); ++c) s.tree->hideColumn(c);
  s.tree->header()->hide();
  s.tree->setRootIndex(s.folders->index(QStringLiteral("/")));
  // Choosing a folder goes through SetPath, which fills the line edit and refreshes the space
  // line.
  connect(s.tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { SetPath(state_->folders->filePath(current)); });
  // A typed path refreshes the space line as a chosen folder does.
  connect(s.path, &QLineEdit::textEdited, this, [this](const QString& text) { RefreshSpace(text); });
  s.spaceLine = new QLabel;
  s.spaceLine->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(UiText("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(UiText("Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &CSelPathSaveFilesDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(s.selection);
  layout->addWidget(s.path);
  layout->addWidget(s.tree, 1);
  layout->addWidget(s.spaceLine);
  layout->addWidget(buttons);
  // Fills the space line straight away, with zero free and zero total space, since the path is
  // still empty.
  RefreshSpace(QString());
}

CSelPathSaveFilesDlg::~CSelPathSaveFilesDlg() = default;

void CSelPathSaveFilesDlg::SetAnswer(std::function<QString()> answer) { state_->answer = std::move(answer); }
void CSelPathSaveFilesDlg::SetAsk(AskFunction ask) { state_->ask = std::move(ask); }
void CSelPathSaveFilesDlg::SetBeforeSave(std::function<void(CRecoveringDlg&)> hook) {
  state_->beforeSave = std::move(hook);
}
QString CSelPathSaveFilesDlg::SavedFolder() const { return state_->savedFolder; }
uint64_t CSelPathSaveFilesDlg::NoDataFiles() const { return state_->noData; }
QLineEdit* CSelPathSaveFilesDlg::PathEdit() const { return state_->path; }
QString CSelPathSaveFilesDlg::SelectionLine() const { return state_->selection->text(); }
QString CSelPathSaveFilesDlg::SpaceLine() const { return state_->spaceLine->text(); }
QTreeView* CSelPathSaveFilesDlg::FolderTree() const { return state_->tree; }

void CSelPathSaveFilesDlg::SetPath(const QString& path) {
  State& s = *state_;
  s.path->setText(path);
  RefreshSpace(path);
  // The tree follows a path set from outside (its own choice is already current).
  const QModelIndex at = path.isEmpty() ? QModelIndex() : s.folders->index(path);
  if (at.isValid() && at != s.tree->currentIndex()) {
    s.tree->setCurrentIndex(at);
    s.tree->scrollTo(at);
  }
}

void CSelPathSaveFilesDlg::RefreshSpace(const QString& path) {
  State& s = *state_;
  // The space is reset first, so an empty path or a failed lookup shows zero free and zero total.
  // Those zeros are what makes CheckAll's space check refuse.
  s.space = {};
  if (!path.isEmpty() && !platform::GetVolumeSpace(path.toStdString(), &s.space)) s.space = {};
  s.spaceLine->setText(
      FillFields(Text(312), {SizeText(s.stats.selectedBytes), SizeText(s.space.total_free), SizeText(s.space.total)}));
}

int CSelPathSaveFilesDlg::exec() {
  // An empty answer counts as Cancel and never reaches SaveTo. Otherwise SaveTo leaves the result
  // Accepted or Rejected, and exec() returns it.
  if (!state_->answer) return QDialog::exec();
  const QString path = state_->answer();
  if (path.isEmpty()) return Rejected;
  SetPath(path);
  SaveTo(path);
  return result();
}

void CSelPathSaveFilesDlg::accept() {
  // The chooser is hidden before the checks' messages and the progress dialog appear. It does not
  // call QDialog::accept, so the result is left to SaveTo.
  hide();
  SaveTo(state_->path->text());
}

int CSelPathSaveFilesDlg::CheckAll(const QString& path) {
  State& s = *state_;
  auto refuse = [this](int text) {
    ShowInformation(this, ProductTitle(), Text(text));
    return text;
  };
  const PathCheck check = CheckDestination(path);
  if (check != PathCheck::kOk) return refuse(PathCheckText(check));

  const std::string destination = QDir::cleanPath(path).toStdString();
  // Declining the same-device question returns 328 with no further message.
  if (s.volume && core::DestinationOnSourceDevice(*s.volume, destination)) {
    const AskFunction& ask = s.ask ? s.ask : AskFunction(AskYesNo);
    if (!ask(this, ProductTitle(), Text(328))) return 328;
  }
  const FileSystemType type = DestinationFileSystem(path);
  // Encrypted files are accepted only on NTFS. An unknown file system is refused here too.
  if (s.stats.selectedEncryptedFiles != 0 && type != FS_NTFS) return refuse(217);
  if (IsFatType(type) && s.root != nullptr && HasTickedFileOf4GiB(s.root)) return refuse(256);
  // Measures space on the exact path being checked, so a path typed without editing events still
  // gets current figures.
  RefreshSpace(path);
  // Example: 10 GiB selected with 8 GiB free gives 257. A total of zero means the lookup failed,
  // and it also refuses any save of more than zero bytes.
  if (s.space.total_free < s.stats.selectedBytes || (s.space.total == 0 && s.stats.selectedBytes != 0))
    return refuse(257);
  return 0;
}

void CSelPathSaveFilesDlg::SaveTo(const QString& path) {
  State& s = *state_;
  // Every early return below leaves the dialog Rejected.
  setResult(Rejected);
  if (CheckAll(path) != 0 || s.root == nullptr || !s.volume) return;

  // Files whose data is gone have nothing to write: they are unticked, so
  // the counts are of what is really saved.
  s.noData = core::UntickFilesNotToSave(s.root, false).noData;
  // The counts are taken again after unticking, so the summary and the zero-file check use the
  // reduced selection.
  s.root->GetStats(&s.stats);
  QStringList notes;
  if (s.noData != 0)
    notes << UiFormat("%d ticked files have no data left on the volume; nothing was written for them.",
                      {QString::number(s.noData)});
  QWidget* owner = parentWidget();
  // When nothing is left to save, only the notes are shown, and no progress dialog is made.
  if (s.stats.selectedFiles == 0) {
    ShowInformation(owner, ProductTitle(), notes.join('\n'));
    return;
  }

  // The progress dialog is parented to the chooser's own parent, because the chooser is already
  // hidden.
  CRecoveringDlg progress(s.root, s.volume, QDir::cleanPath(path), owner);
  if (s.ask) progress.SetAsk(s.ask);
  if (s.beforeSave) s.beforeSave(progress);
  const CRecoveringDlg::Result result = progress.RunSave();
  if (result == CRecoveringDlg::Result::kNotStarted) {
    ShowInformation(owner, ProductTitle(), UiFormat("Cannot save into %s.", {path}));
    return;
  }
  const bool cancelled = result == CRecoveringDlg::Result::kCancelled;
  s.savedFolder = progress.SavedFolder();
  // The shortfall note is added only for a save that finished without Cancel.
  if (!cancelled && progress.FilesSaved() < progress.FilesToSave())
    notes << UiFormat("%d files could not be saved; the log tells why.",
                      {QString::number(progress.FilesToSave() - progress.FilesSaved())});

  // The folder the save reported is preferred; the cleaned destination path is used when none was
  // reported.
  CSaveCompleteDlg summary(s.savedFolder.isEmpty() ? QDir::cleanPath(path) : s.savedFolder, s.stats.selectedFiles,
                           s.stats.selectedBytes, cancelled, owner);
  summary.SetNotes(notes);
  if (MessageBoxesSkipped()) {
    // Automated runs: the summary's text goes where the message boxes' go.
    ShowInformation(owner, summary.windowTitle(), summary.Headline());
  } else {
    summary.exec();
  }
  // A save that was cancelled after starting still counts as Accepted.
  setResult(Accepted);
}

}  // namespace ui
