// The folder tree of the browser page: the folders of a found-files tree,
// with three-state check boxes that tick through the tree's selection.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>
#include <unordered_map>
#include <vector>

#include "model/file_node.h"

namespace ui {

// One top row, the tree's root, and below it only folders. A folder's
// subfolders are found the first time a view asks for them, so a tree of a
// million files costs nothing until it is opened. The tree's shape must
// not change while the model lives (the nodes belong to the scan results).
class FolderTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit FolderTreeModel(CFileSystemNode* root, QObject* parent = nullptr);
  ~FolderTreeModel() override;

  CFileSystemNode* Root() const { return root_; }
  CFileNode* NodeOf(const QModelIndex& index) const;
  // The index of a folder of the tree (its ancestors' subfolders are found on
  // the way); invalid for a node that is not a folder of this tree.
  QModelIndex IndexOf(CFileNode* folder) const;
  // Repaints every check box already shown (after any selection change).
  void RepaintChecks();
  // Called after a check box click or Space has changed the selection.
  void SetOnToggled(std::function<void(CFileNode*)> onToggled) { onToggled_ = std::move(onToggled); }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Entry {
    CFileNode* node = nullptr;
    int parent = -1;  // entry index; -1 for the root
    int row = 0;      // among the parent's subfolders
    bool listed = false;
    std::vector<int> children;  // entry indexes, once listed
  };
  // Entry 0 is the root. Entries are never removed, so an entry index is
  // stable and serves as an index's internal id.
  const Entry& Listed(int entry) const;
  int EntryOf(const QModelIndex& index) const;

  CFileSystemNode* root_;
  mutable std::vector<Entry> entries_;
  mutable std::unordered_map<const CFileNode*, int> entryOfNode_;
  std::function<void(CFileNode*)> onToggled_;
  QIcon folderIcon_;
};

// Whether a node is shown in the folder tree.
bool IsFolderNode(const CFileNode* node);

}  // namespace ui
