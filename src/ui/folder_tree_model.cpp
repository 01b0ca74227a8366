/*
 * Serves the lazily listed folder tree to Qt views. Every node a view has reached gets an entry in
 * entries_, and that entry's position is the internal id of its QModelIndex; entryOfNode_ maps
 * nodes back to those positions. index(), rowCount() and IndexOf() call Listed() to find a
 * folder's subfolders the first time they are needed, and parent() reads the parent entry stored
 * then. Check boxes show the check state held by the root's selection. A click toggles that state
 * through the root, repaints every listed check box and calls the toggled callback.
 */
#include "ui/folder_tree_model.h"

#include <QApplication>
#include <QStyle>

#include "ui/file_list_model.h"

namespace ui {

bool IsFolderNode(const CFileNode* node) {
  if (node == nullptr) return false;
  const IFileProperties* p = node->GetProperties();
  // A node without properties is taken as a folder exactly when it has at least one child; one
  // with properties is judged by IsFolder alone.
  return p != nullptr ? IsFolder(*p) : node->FirstChild() != nullptr;
}

FolderTreeModel::FolderTreeModel(CFileSystemNode* root, QObject* parent) : QAbstractItemModel(parent), root_(root) {
  if (root_ != nullptr) {
    entries_.push_back(Entry{root_, -1, 0, false, {}});
    entryOfNode_[root_] = 0;
  }
  if (QStyle* style = QApplication::style()) folderIcon_ = style->standardIcon(QStyle::SP_DirIcon);
}

FolderTreeModel::~FolderTreeModel() = default;

const FolderTreeModel::Entry& FolderTreeModel::Listed(int entry) const {
  // Listing appends to entries_, which may reallocate, so the entry is looked up again by index
  // after the loop rather than through a reference taken before it.
  if (!entries_[static_cast<size_t>(entry)].listed) {
    CFileNode* node = entries_[static_cast<size_t>(entry)].node;
    std::vector<int> children;
    // row counts only folder children, so a row is a position among folder siblings: for children
    // file, dirA, file, dirB, dirA gets row 0 and dirB row 1.
    int row = 0;
    for (CFileNode* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
      if (!IsFolderNode(c)) continue;
      const int index = static_cast<int>(entries_.size());
      entries_.push_back(Entry{c, entry, row++, false, {}});
      entryOfNode_[c] = index;
      children.push_back(index);
    }
    Entry& e = entries_[static_cast<size_t>(entry)];
    e.children = std::move(children);
    e.listed = true;
  }
  // The reference stays valid only until the next listing appends an entry, so callers read it at
  // once.
  return entries_[static_cast<size_t>(entry)];
}

int FolderTreeModel::EntryOf(const QModelIndex& index) const {
  // An index of another model, or an id past the known entries, yields -1, which callers treat as
  // no node.
  if (!index.isValid() || index.model() != this) return -1;
  const auto id = static_cast<size_t>(index.internalId());
  return id < entries_.size() ? static_cast<int>(id) : -1;
}

CFileNode* FolderTreeModel::NodeOf(const QModelIndex& index) const {
  const int e = EntryOf(index);
  return e < 0 ? nullptr : entries_[static_cast<size_t>(e)].node;
}

QModelIndex FolderTreeModel::IndexOf(CFileNode* folder) const {
  if (folder == nullptr || entries_.empty()) return {};
  if (auto it = entryOfNode_.find(folder); it != entryOfNode_.end())
    return createIndex(entries_[static_cast<size_t>(it->second)].row, 0, static_cast<quintptr>(it->second));
  // List the folders on the way down from the nearest ancestor already known.
  std::vector<CFileNode*> path;
  CFileNode* known = folder;
  // Collects the unknown nodes from the folder upward until a node with an entry is reached; a
  // null parent means the walk left the tree.
  while (known != nullptr && entryOfNode_.find(known) == entryOfNode_.end()) {
    path.push_back(known);
    known = known->Parent();
  }
  if (known == nullptr) return {};  // not below this tree's root
  int entry = entryOfNode_.at(known);
  // path runs from the folder upward, so it is walked in reverse, top down. For example, for
  // root/a/b with only root known, path is [b, a]: listing root gives a its entry, then listing a
  // gives b its entry.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    Listed(entry);
    auto found = entryOfNode_.find(*it);
    if (found == entryOfNode_.end()) return {};  // not a folder
    entry = found->second;
  }
  return createIndex(entries_[static_cast<size_t>(entry)].row, 0, static_cast<quintptr>(entry));
}

void FolderTreeModel::RepaintChecks() {
  if (entries_.empty()) return;
  // The root's box is signalled alone, then each listed folder's children as one range. Children
  // of unlisted folders were never shown, so they need no signal.
  const QList<int> roles{Qt::CheckStateRole};
  const QModelIndex top = index(0, 0);
  Q_EMIT dataChanged(top, top, roles);
  for (size_t e = 0; e < entries_.size(); ++e) {
    const Entry& entry = entries_[e];
    if (!entry.listed || entry.children.empty()) continue;
    const QModelIndex parentIndex = createIndex(entry.row, 0, static_cast<quintptr>(e));
    Q_EMIT dataChanged(index(0, 0, parentIndex), index(static_cast<int>(entry.children.size()) - 1, 0, parentIndex),
                       roles);
  }
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0 || entries_.empty()) return {};
  // There is only one top-level row, the root, and its internal id is 0.
  if (!parent.isValid()) return row == 0 ? createIndex(0, 0, quintptr{0}) : QModelIndex();
  const int p = EntryOf(parent);
  if (p < 0) return {};
  // A view's first expand of a folder lists its subfolders here.
  const Entry& e = Listed(p);
  if (static_cast<size_t>(row) >= e.children.size()) return {};
  return createIndex(row, 0, static_cast<quintptr>(e.children[static_cast<size_t>(row)]));
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
  const int e = EntryOf(child);
  // e == 0 is the root and e < 0 is an invalid index; both get the invisible top as parent.
  if (e <= 0) return {};
  const int p = entries_[static_cast<size_t>(e)].parent;
  return createIndex(entries_[static_cast<size_t>(p)].row, 0, static_cast<quintptr>(p));
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (entries_.empty()) return 0;
  if (!parent.isValid()) return 1;
  // Only column 0 has children.
  if (parent.column() != 0) return 0;
  const int p = EntryOf(parent);
  return p < 0 ? 0 : static_cast<int>(Listed(p).children.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

// Through rowCount, asking whether a folder can expand already lists its subfolders, so listing
// runs one level ahead of what is shown.
bool FolderTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  const CFileNode* node = NodeOf(index);
  if (node == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return NodeDisplayName(node);
    case Qt::DecorationRole:
      return folderIcon_;
    case Qt::CheckStateRole:
      // Any state other than checked or partly checked shows as unchecked.
      switch (ViewCheckState(node)) {
        case kChecked:
          return Qt::Checked;
        case kPartlyChecked:
          return Qt::PartiallyChecked;
        default:
          return Qt::Unchecked;
      }
    case Qt::ForegroundRole:
      return ColorFromColorRef(TextColorOf(node->GetProperties()));
    default:
      return {};
  }
}

bool FolderTreeModel::setData(const QModelIndex& index, const QVariant&, int role) {
  CFileNode* node = NodeOf(index);
  if (node == nullptr || role != Qt::CheckStateRole || root_ == nullptr) return false;
  // Whatever state the view asks for, a click toggles: a partly ticked
  // folder becomes ticked, as in the lists.
  root_->SetCheckState(node, false, CHECK_TOGGLE);
  // A toggle changes the node's subtree and its ancestors, so every shown box is repainted, not
  // only this index.
  RepaintChecks();
  if (onToggled_) onToggled_(node);
  return true;
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
  // Without ItemIsEditable, names cannot be edited in place; only the check box changes anything.
  if (NodeOf(index) == nullptr) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

}  // namespace ui
