/*
 * Supplies the rows of the file browser's lists. A FileListModel holds either a folder's direct
 * children or a given list of nodes, and answers each cell's text, size, count, date, icon, tick
 * and colour by reading the node's properties record. A folder's size and file count are summed
 * over its whole subtree on first request and kept per row. Type names and icons come from a
 * FileTypeCache that models can share. SetCheckStateOfRows ticks whole subtrees, then repairs
 * their ancestors and recounts the statistics of each file system it touched.
 */
#include "ui/file_list_model.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QMimeDatabase>
#include <QStyle>
#include <QTime>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "common/filetime.h"
#include "ui/ui_text.h"

namespace ui {
namespace {

// A node without a record is one of the made-up folders above the found
// files: shown as a folder when it holds anything.
bool NodeIsFolder(const CFileNode* node) {
  // An empty record-less node thus counts as a file: file icon, file type and no totals.
  const IFileProperties* p = node->GetProperties();
  return p != nullptr ? ::IsFolder(*p) : node->FirstChild() != nullptr;
}

QIcon StyleIcon(bool folder) {
  QStyle* style = QApplication::style();
  if (style == nullptr) return {};
  return style->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
}

QIcon ThemeIcon(const QMimeType& type, bool folder) {
  // Tried last, after the type's own icon name and then its generic one; it is itself empty when
  // the application has no style.
  const QIcon fallback = StyleIcon(folder);
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
  return icon.isNull() ? fallback : icon;
}

}  // namespace

QString NodeDisplayName(const CFileNode* node) {
  if (node == nullptr) return {};
  // The record's name wins; a file-system node with no named record falls back to its display
  // label, and any other node gives an empty string.
  if (const IFileProperties* p = node->GetProperties()) {
    const std::u16string_view name = NameOf(*p);
    if (!name.empty()) return QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
  }
  if (node->IsFileSystemNode()) {
    const std::u16string& label = static_cast<const CFileSystemNode*>(node)->GetDisplayName();
    return QString::fromUtf16(label.data(), static_cast<qsizetype>(label.size()));
  }
  return {};
}

QString ExtensionOf(const QString& name) {
  // Only the text after the last dot: "a.tar.gz" gives "gz", "README" gives nothing, ".profile"
  // gives "profile".
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1);
}

const FileTypeCache::Entry& FileTypeCache::ForName(const QString& name, bool folder) {
  if (folder) {
    // The folder entry is looked up once and reused for every folder; a database without
    // "inode/directory" yields the plain "Folder" text.
    if (!folderKnown_) {
      const QMimeType type = database_.mimeTypeForName(QStringLiteral("inode/directory"));
      folder_.typeName = type.isValid() ? type.comment() : UiText("Folder");
      folder_.icon = ThemeIcon(type, true);
      folderKnown_ = true;
    }
    return folder_;
  }
  // The database matches extensions without regard to case; so does the key.
  const QString key = ExtensionOf(name).toLower();
  auto it = byExtension_.constFind(key);
  if (it != byExtension_.constEnd()) return *it;
  Entry entry;
  const QMimeType type = database_.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  entry.typeName = type.comment();
  entry.icon = ThemeIcon(type, false);
  return *byExtension_.insert(key, std::move(entry));
}

QDateTime DateOfFileTime(uint64_t fileTime) {
  // Zero means no time was stored and yields an invalid QDateTime, which the list shows as empty.
  if (fileTime == 0) return {};
  const filetime::Civil c = filetime::ToCivil(fileTime);
  const QDate date(c.year, c.month, c.day);
  // ticks / 10000 gives the millisecond field, e.g. 1,234,567 ticks become 123 ms.
  const QTime time(c.hour, c.minute, c.second, static_cast<int>(c.ticks / 10000));
  // A damaged value such as month 13 or hour 25 gives an empty date rather than a wrapped one.
  if (!date.isValid() || !time.isValid()) return {};
  // UTC here only means "no conversion": the value is shown as stored.
  return QDateTime(date, time, Qt::UTC);
}

uint32_t TextColorOf(const IFileProperties* properties) {
  if (properties == nullptr) return kDefaultTextColor;
  const uint16_t attributes = properties->GetAttributes();
  // Compressed is tested first, so a record with both bits takes the compressed colour.
  if ((attributes & ATTR_COMPRESSED) != 0) return kCompressedTextColor;
  if ((attributes & ATTR_ENCRYPTED) != 0) return kEncryptedTextColor;
  return kDefaultTextColor;
}

int ViewCheckState(const CFileNode* node) {
  // Any state other than selected or partly selected, including unknown ones, shows unticked.
  switch (CheckStateOf(node)) {
    case CHECK_SELECTED:
      return kChecked;
    case CHECK_PARTLY:
      return kPartlyChecked;
    default:
      return kUnchecked;
  }
}

FolderTotals CountFolderTotals(const CFileNode* folder) {
  FolderTotals totals;
  if (folder == nullptr) return totals;
  // An explicit stack instead of recursion, so a very deep tree cannot exhaust the call stack.
  std::vector<const CFileNode*> stack;
  for (const CFileNode* c = folder->FirstChild(); c != nullptr; c = c->NextSibling()) stack.push_back(c);
  while (!stack.empty()) {
    const CFileNode* n = stack.back();
    stack.pop_back();
    if (n->FirstChild() != nullptr) {
      for (const CFileNode* c = n->FirstChild(); c != nullptr; c = c->NextSibling()) stack.push_back(c);
    }
    const IFileProperties* p = n->GetProperties();
    // Folders and record-less nodes add nothing themselves, but their children were already
    // queued. Example: a.txt (10 bytes) and sub/b.txt (5 bytes) give 2 files, 15 bytes.
    if (p == nullptr || ::IsFolder(*p)) continue;
    ++totals.files;
    totals.bytes += p->GetSize();
  }
  return totals;
}

// --- FileListModel ---

FileListModel::FileListModel(CFileSystemNode* root, CFileNode* folder, std::shared_ptr<FileTypeCache> types)
    : root_(root), folder_(folder), types_(std::move(types)) {
  // Rows follow sibling order; a null folder gives an empty model. Each row gets its own slot for
  // totals and its not-yet-counted flag.
  if (folder_ != nullptr)
    for (CFileNode* c = folder_->FirstChild(); c != nullptr; c = c->NextSibling()) nodes_.push_back(c);
  totals_.resize(nodes_.size());
  counted_.resize(nodes_.size());
}

FileListModel::FileListModel(CFileSystemNode* root, std::vector<CFileNode*> nodes, std::shared_ptr<FileTypeCache> types)
    : root_(root), nodes_(std::move(nodes)), types_(std::move(types)) {
  // Null entries are dropped first so that every row maps to a real node and the per-row slots
  // match.
  std::erase(nodes_, nullptr);
  totals_.resize(nodes_.size());
  counted_.resize(nodes_.size());
}

std::vector<ListColumn> FileListModel::Columns() {
  // Numeric columns pass right = true to align right; the others keep the default alignment.
  auto column = [](int id, const QString& header, ColumnKind kind, int width, bool right = false) {
    ListColumn c;
    c.id = id;
    c.header = header;
    c.kind = kind;
    c.width = width;
    if (right) c.alignment = Qt::AlignRight | Qt::AlignVCenter;
    return c;
  };
  std::vector<ListColumn> columns;
  columns.push_back(column(kColName, UiText("Name"), ColumnKind::kText, 240));
  columns.push_back(column(kColSize, UiText("Size"), ColumnKind::kInt64, 90, true));
  columns.push_back(column(kColType, UiText("File Type"), ColumnKind::kText, 150));
  columns.push_back(column(kColModified, UiText("Modification Time"), ColumnKind::kDate, 160));
  ListColumn count = column(kColFilesCount, UiText("Files Count"), ColumnKind::kCount, 80, true);
  // The Files Count column carries its own custom type.
  count.customType = std::make_shared<FileCountCustomType>();
  columns.push_back(count);
  columns.push_back(column(kColCreated, UiText("Create Time"), ColumnKind::kDate, 160));
  columns.push_back(column(kColAccessed, UiText("Last Access Time"), ColumnKind::kDate, 160));
  columns.push_back(column(kColCondition, UiText("Condition"), ColumnKind::kText, 120));
  return columns;
}

CFileNode* FileListModel::Node(int row) const {
  // Negative or too-large rows give null, which every getter below turns into an empty cell.
  return row >= 0 && static_cast<size_t>(row) < nodes_.size() ? nodes_[static_cast<size_t>(row)] : nullptr;
}

const FolderTotals& FileListModel::TotalsOf(int row) const {
  // Shared empty totals for bad rows and non-folders, so a reference can always be returned.
  static const FolderTotals kNone;
  const CFileNode* node = Node(row);
  if (node == nullptr || !NodeIsFolder(node)) return kNone;
  const auto r = static_cast<size_t>(row);
  // Counted at most once per row while the model lives; later changes to the tree are not
  // recounted here.
  if (!counted_[r]) {
    totals_[r] = CountFolderTotals(node);
    counted_[r] = true;
  }
  return totals_[r];
}

int FileListModel::GetRowCount() const { return static_cast<int>(nodes_.size()); }

QString FileListModel::GetText(int row, int column) const {
  const CFileNode* node = Node(row);
  if (node == nullptr) return {};
  switch (column) {
    case kColName:
      return NodeDisplayName(node);
    case kColType:
      // Without a type cache the column stays empty.
      return types_ ? types_->ForName(NodeDisplayName(node), NodeIsFolder(node)).typeName : QString();
    case kColCondition: {
      const IFileProperties* p = node->GetProperties();
      // Only files whose record marks its state as valid get a condition; folders never do.
      if (p == nullptr || ::IsFolder(*p) || (p->GetValidFields() & FIELD_STATE) == 0) return {};
      QString condition;
      switch (ConditionOfState(p->GetState())) {
        case FileCondition::kIntact:
          condition = UiText("intact");
          break;
        case FileCondition::kPartlyOverwritten:
          condition = UiText("partly overwritten");
          break;
        case FileCondition::kOverwritten:
          condition = UiText("overwritten");
          break;
        case FileCondition::kNoData:
          // No data is split by whether the entry still has its record.
          condition = (p->GetState() & ENTRY_NO_RECORD) != 0 ? UiText("no data, no record") : UiText("no data");
          break;
        case FileCondition::kUnknown:
          break;
      }
      // The size column shows what can be read of a file whose entry claims
      // more than its volume holds; say so beside it.
      if ((p->GetState() & ENTRY_SIZE_LIMITED) != 0)
        condition = condition.isEmpty() ? UiText("size cut") : condition + QStringLiteral(", ") + UiText("size cut");
      return condition;
    }
    default:
      return {};
  }
}

int64_t FileListModel::GetInt64(int row, int column) const {
  const CFileNode* node = Node(row);
  if (node == nullptr || column != kColSize) return 0;
  // The subtree sum is unsigned and is clamped so it cannot turn negative as int64_t.
  if (NodeIsFolder(node)) return static_cast<int64_t>(std::min<uint64_t>(TotalsOf(row).bytes, INT64_MAX));
  const IFileProperties* p = node->GetProperties();
  return p != nullptr ? static_cast<int64_t>(std::min<uint64_t>(p->GetSize(), INT64_MAX)) : 0;
}

int FileListModel::GetCount(int row, int column) const {
  const CFileNode* node = Node(row);
  if (node == nullptr || column != kColFilesCount || !NodeIsFolder(node)) return 0;
  // Clamped to INT32_MAX for the same reason as the size.
  return static_cast<int>(std::min<uint32_t>(TotalsOf(row).files, INT32_MAX));
}

QDateTime FileListModel::GetDate(int row, int column) const {
  const CFileNode* node = Node(row);
  const IFileProperties* p = node != nullptr ? node->GetProperties() : nullptr;
  if (p == nullptr) return {};
  uint64_t t = 0;
  const uint32_t valid = p->GetValidFields();
  switch (column) {
    case kColModified:
      if ((valid & FIELD_MODIFIED) == 0) return {};
      p->GetModificationTime(&t);
      break;
    case kColCreated:
      if ((valid & FIELD_CREATED) == 0) return {};
      p->GetCreationTime(&t);
      break;
    case kColAccessed:
      if ((valid & FIELD_ACCESSED) == 0) return {};
      p->GetAccessTime(&t);
      break;
    default:
      return {};
  }
  // A stored time of zero comes out as an empty date.
  return DateOfFileTime(t);
}

bool FileListModel::IsFolder(int row) const {
  const CFileNode* node = Node(row);
  return node != nullptr && NodeIsFolder(node);
}

QIcon FileListModel::GetIcon(int row) const {
  const CFileNode* node = Node(row);
  if (node == nullptr || !types_) return {};
  return types_->ForName(NodeDisplayName(node), NodeIsFolder(node)).icon;
}

int FileListModel::GetCheckState(int row) const {
  const CFileNode* node = Node(row);
  // Only rows out of range lose their check box; every real node shows one.
  return node != nullptr ? ViewCheckState(node) : kNoCheckBox;
}

void FileListModel::ToggleCheck(int row) {
  CFileNode* node = Node(row);
  // The root does the toggling and whatever it passes on to relatives; without a root the click
  // does nothing.
  if (node != nullptr && root_ != nullptr) root_->SetCheckState(node, false, CHECK_TOGGLE);
}

uint32_t FileListModel::GetTextColor(int row) const {
  const CFileNode* node = Node(row);
  return node != nullptr ? TextColorOf(node->GetProperties()) : kDefaultTextColor;
}

// --- bulk ticking ---

void SetCheckStateOfRows(CFileSystemNode* root, const std::vector<CFileNode*>& rows, uint8_t state) {
  // Phase one writes `state` straight into every node of each row's subtree and gathers the
  // file-system nodes it meets; a row inside another row's subtree is simply written again.
  if (root == nullptr || rows.empty()) return;
  std::unordered_set<CFileSystemNode*> fileSystems;
  std::vector<CFileNode*> stack;
  for (CFileNode* row : rows) {
    if (row == nullptr) continue;
    stack.push_back(row);
    while (!stack.empty()) {
      CFileNode* n = stack.back();
      stack.pop_back();
      if (IFileProperties* p = n->GetProperties()) p->SetCheckState(state);
      if (n->IsFileSystemNode()) fileSystems.insert(static_cast<CFileSystemNode*>(n));
      for (CFileNode* c = n->FirstChild(); c != nullptr; c = c->NextSibling()) stack.push_back(c);
    }
  }

  // Every ancestor once, deepest first, so that each takes its state from
  // children already repaired.
  std::unordered_set<CFileNode*> seen;
  std::vector<std::pair<int, CFileNode*>> ancestors;  // depth, node
  for (CFileNode* row : rows) {
    if (row == nullptr) continue;
    // The walk stops at the first ancestor already seen, since everything above it was gathered
    // from an earlier row.
    for (CFileNode* a = row->Parent(); a != nullptr && seen.insert(a).second; a = a->Parent()) {
      int depth = 0;
      // Depth is counted in parents: the top node has depth 0.
      for (CFileNode* up = a->Parent(); up != nullptr; up = up->Parent()) ++depth;
      ancestors.emplace_back(depth, a);
    }
  }
  // Deepest first, e.g. rows R/a/b/x and R/a/y give b (2), a (1), R (0); nodes of equal depth do
  // not depend on each other, so their order is free.
  std::sort(ancestors.begin(), ancestors.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  for (const auto& [depth, a] : ancestors) {
    if (IFileProperties* p = a->GetProperties()) p->SetCheckState(CheckStateFromChildren(a));
    if (a->IsFileSystemNode()) fileSystems.insert(static_cast<CFileSystemNode*>(a));
  }
  // Each touched file system recounts once, after all ticks are final.
  for (CFileSystemNode* fs : fileSystems) fs->RecountStats();
}

}  // namespace ui
