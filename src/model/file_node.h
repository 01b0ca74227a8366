// The found-files tree.
//
// Every scanner builds a tree of CFileNode objects whose file-system roots
// are CFileSystemNode objects; each node points to one properties record.
// A node never deletes its record: the tree's owner releases nodes and
// records together with DeleteTree.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/file_system_type.h"
#include "model/file_properties.h"

inline constexpr size_t kPartitionBlockSize = 264;
inline constexpr size_t kMaxDisplayName = 40;

using PartitionBlock = std::array<uint8_t, kPartitionBlockSize>;

// Selection counters of a file-system node; folders are never counted.
struct SelectionStats {
  uint32_t files = 0;
  uint32_t selectedFiles = 0;
  uint64_t bytes = 0;
  uint64_t selectedBytes = 0;
  uint32_t compressedFiles = 0;
  uint32_t selectedCompressedFiles = 0;
  uint32_t encryptedFiles = 0;
  uint32_t selectedEncryptedFiles = 0;

  bool operator==(const SelectionStats&) const = default;
};

class CFileNode {
 public:
  explicit CFileNode(IFileProperties* properties = nullptr, void* scannerData = nullptr);
  // Unlinks the node from its parent and lets go of its children (they keep
  // their sibling links but no parent); deletes nothing.
  virtual ~CFileNode();
  CFileNode(const CFileNode&) = delete;
  CFileNode& operator=(const CFileNode&) = delete;

  virtual int IsFileSystemNode() const { return 0; }
  // The location of the nearest file-system ancestor: base sector and sectors
  // per cluster of the run lists below it. False with zeros when there is none.
  virtual bool GetLocation(uint64_t* baseSector, int* sectorsPerCluster) const;
  // The type code of the nearest file-system node (this one included);
  // FS_UNKNOWN when there is none.
  virtual FileSystemType GetFileSystemType() const;

  // Makes `node` the first child and the most recently added one. A node that
  // still hangs elsewhere is unlinked from its old parent first. Null and this
  // node itself are refused (false). The caller must not add an ancestor of
  // this node (checking would cost a walk to the root on every add). The
  // first child of a node allocates its link block (std::bad_alloc when
  // that fails, nothing changed).
  bool AddChild(CFileNode* node);
  // Makes `node` the last child (and the most recently added one); same
  // rules as AddChild. Walks the sibling list.
  bool AppendChild(CFileNode* node);
  // Unlinks a child; false when `node` is not a child of this node.
  bool RemoveChild(CFileNode* node);

  CFileNode* Parent() const { return parent_; }
  CFileNode* FirstChild() const { return links_ != nullptr ? links_->firstChild : nullptr; }
  CFileNode* NextSibling() const { return nextSibling_; }
  CFileNode* LastAddedChild() const { return links_ != nullptr ? links_->lastAdded : nullptr; }

  IFileProperties* GetProperties() const { return properties_; }
  void SetProperties(IFileProperties* properties) { properties_ = properties; }
  void* GetScannerData() const { return links_ != nullptr ? links_->scannerData : nullptr; }
  // Throws std::bad_alloc when the node's first link block cannot be made.
  void SetScannerData(void* data);

 private:
  friend void DeleteTree(CFileNode* root);

  // What only folders (and the rare node with scanner data) need: a volume
  // holds millions of files, and each file's node stays at five words.
  struct Links {
    CFileNode* firstChild = nullptr;
    CFileNode* lastAdded = nullptr;
    void* scannerData = nullptr;
  };
  Links& EnsureLinks();

  CFileNode* parent_ = nullptr;
  CFileNode* nextSibling_ = nullptr;
  IFileProperties* properties_ = nullptr;
  Links* links_ = nullptr;  // owned; null until needed
};

// The root of one scanned file system (or of the made-up results root).
class CFileSystemNode : public CFileNode {
 public:
  explicit CFileSystemNode(IFileProperties* properties = nullptr, void* scannerData = nullptr);
  ~CFileSystemNode() override;

  int IsFileSystemNode() const override { return 1; }
  // Always true: the node's own location.
  bool GetLocation(uint64_t* baseSector, int* sectorsPerCluster) const override;
  FileSystemType GetFileSystemType() const override { return fileSystemType_; }

  virtual void SetLocation(uint64_t baseSector, int sectorsPerCluster);
  virtual void SetFileSystemType(FileSystemType type) { fileSystemType_ = type; }
  // The block belongs to the scanner that built the tree; its layout is that
  // scanner's business.
  virtual void GetPartitionBlock(PartitionBlock* out) const { *out = partitionBlock_; }
  virtual void SetPartitionBlock(const PartitionBlock& block) { partitionBlock_ = block; }

  // Changes the selection of `node`, any node of the tree. `state` is
  // CHECK_TOGGLE, or CHECK_NONE / CHECK_SELECTED to force that state (other
  // values toggle). With `onlyThisNode` only the node's own record changes:
  // no descendants, ancestors or counters (the caller repairs and recounts).
  // Otherwise the whole subtree takes the new state, every ancestor's check
  // state is derived again from its children, and the counters of the
  // file-system nodes among the node and its ancestors follow. Returns 1.
  virtual int SetCheckState(CFileNode* node, bool onlyThisNode, int state);
  // The record's SetAuxFlag result; 0 when the node or its record is missing.
  virtual int SetAuxFlag(CFileNode* node, uint8_t value);
  virtual int GetStats(SelectionStats* out) const;
  // Counts the whole subtree again (selected = check state 2). Returns 1.
  virtual int RecountStats();

  // Keeps at most the first 40 characters.
  void SetDisplayName(std::u16string_view name);
  const std::u16string& GetDisplayName() const { return displayName_; }

  // Direct access for the code that keeps the counters in step.
  SelectionStats& Stats() { return stats_; }
  const SelectionStats& Stats() const { return stats_; }
  uint64_t GetBaseSector() const { return baseSector_; }
  uint32_t GetSectorsPerCluster() const { return sectorsPerCluster_; }

 private:
  SelectionStats stats_;
  PartitionBlock partitionBlock_{};
  uint64_t baseSector_ = 0;
  uint32_t sectorsPerCluster_ = 0;
  FileSystemType fileSystemType_ = FS_UNKNOWN;
  std::u16string displayName_;
};

// Deletes `root`, every node below it and every node's properties record
// (which frees its own name and run list). The root is unlinked from its
// parent first. Iterative, so a deep or wide tree cannot exhaust the stack.
// Null is allowed. Each node must own a distinct record.
void DeleteTree(CFileNode* root);

// The check state of a node's record; CHECK_NONE without a record.
uint8_t CheckStateOf(const CFileNode* node);
// A folder's state from its direct children: all selected gives selected,
// none selected or partly gives none, anything else partly. A node without
// children answers its own current state.
uint8_t CheckStateFromChildren(const CFileNode* folder);
// Bottom-up repair after a bulk change: every node below `folder` that has
// children (deepest first), then `folder` itself, takes the state its direct
// children give. Nodes without children are left alone. Iterative.
void RepairCheckStates(CFileNode* folder);
// The counters of a subtree (the node itself included), as RecountStats
// computes them.
SelectionStats CountSelection(const CFileNode* root);

// Owns a whole tree (nodes and records together) and frees it with DeleteTree.
struct FileTreeDeleter {
  void operator()(CFileNode* root) const { DeleteTree(root); }
};
template <typename Node = CFileSystemNode>
using FileTreePtr = std::unique_ptr<Node, FileTreeDeleter>;
