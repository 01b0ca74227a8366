// The file lists of the browser page: the children of a folder, or any set
// of found files (search results), as rows of an IListModel.
#pragma once

#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "model/file_node.h"
#include "ui/list_model.h"

namespace ui {

// Type names and icons of file names, asked of the MIME database once per
// extension and kept for the life of the page (every list the page builds
// shares one cache).
class FileTypeCache {
 public:
  struct Entry {
    QString typeName;
    QIcon icon;
  };
  // The entry of a file name (by its extension) or of a folder.
  const Entry& ForName(const QString& name, bool folder);

 private:
  QMimeDatabase database_;
  Entry folder_;
  bool folderKnown_ = false;
  QHash<QString, Entry> byExtension_;
};

// A node's name; a volume's root without a name of its own shows its label.
QString NodeDisplayName(const CFileNode* node);

// The text after a name's last "." (empty without one): the cache's key.
QString ExtensionOf(const QString& name);

// A file time as a date and time, taken as it is (no time-zone conversion);
// invalid for 0 (not known).
QDateTime DateOfFileTime(uint64_t fileTime);

// The colour of a row's text: compressed blue, else encrypted green, else
// dark grey (0x00BBGGRR values).
inline constexpr uint32_t kCompressedTextColor = 0xFF0000;
inline constexpr uint32_t kEncryptedTextColor = 0x00A000;
uint32_t TextColorOf(const IFileProperties* properties);

// A node's check state as the views know it (kUnchecked, kChecked,
// kPartlyChecked).
int ViewCheckState(const CFileNode* node);

// Files and bytes below a folder, at any depth.
struct FolderTotals {
  uint64_t bytes = 0;
  uint32_t files = 0;
};
// Counted iteratively (a deep tree cannot exhaust the stack).
FolderTotals CountFolderTotals(const CFileNode* folder);

class FileListModel : public IListModel {
 public:
  enum Column {
    kColName = 0,
    kColSize = 1,
    kColType = 2,
    kColModified = 3,
    kColFilesCount = 4,
    kColCreated = 5,
    kColAccessed = 6,
    kColCondition = 7,
  };

  // The children of `folder`, in sibling order. `root` is the tree whose
  // selection a check box click changes.
  FileListModel(CFileSystemNode* root, CFileNode* folder, std::shared_ptr<FileTypeCache> types);
  // The given nodes (search results), in that order.
  FileListModel(CFileSystemNode* root, std::vector<CFileNode*> nodes, std::shared_ptr<FileTypeCache> types);

  // The columns of a file list, headed in the language in force.
  static std::vector<ListColumn> Columns();

  CFileNode* Node(int row) const;
  // The folder whose children are the rows; null for a list of nodes.
  CFileNode* Folder() const { return folder_; }
  const std::vector<CFileNode*>& Nodes() const { return nodes_; }
  // Folder rows' totals, counted the first time they are asked for.
  const FolderTotals& TotalsOf(int row) const;

  int GetRowCount() const override;
  QString GetText(int row, int column) const override;
  int64_t GetInt64(int row, int column) const override;
  int GetCount(int row, int column) const override;
  QDateTime GetDate(int row, int column) const override;
  bool IsFolder(int row) const override;
  QIcon GetIcon(int row) const override;
  int GetCheckState(int row) const override;
  void ToggleCheck(int row) override;
  uint32_t GetTextColor(int row) const override;

 private:
  CFileSystemNode* root_;
  CFileNode* folder_ = nullptr;
  std::vector<CFileNode*> nodes_;
  std::shared_ptr<FileTypeCache> types_;
  // Per row: the totals of a folder row once counted.
  mutable std::vector<FolderTotals> totals_;
  mutable std::vector<bool> counted_;
};

// Ticks (CHECK_SELECTED) or unticks (CHECK_NONE) every node of `rows` with
// its subtree, then derives the check states of their ancestors and
// recounts the file-system nodes' counters once, so that a list of many
// thousand rows costs one pass rather than one per row.
void SetCheckStateOfRows(CFileSystemNode* root, const std::vector<CFileNode*>& rows, uint8_t state);

}  // namespace ui
