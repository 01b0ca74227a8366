// Small found-file trees over a memory device, for the saving tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/callbacks.h"
#include "model/data_run_list.h"
#include "model/file_node.h"
#include "model/file_properties.h"
#include "storage/memory_dev.h"

namespace rectest {

// A device whose every byte tells where it is, so misplaced data shows.
inline std::unique_ptr<CMemoryDev> PatternDevice(uint64_t sectors) {
  auto dev = std::make_unique<CMemoryDev>(sectors);
  auto& d = dev->Data();
  // Each byte is (sector*31 + offset*7 + 1) mod 256 for 512-byte sectors, so byte 513 (sector 1,
  // offset 1) holds 39.
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i >> 9) * 31 + (i & 511) * 7 + 1);
  return dev;
}

// A partition root with files and folders below it; the tree is deleted
// with the builder.
class Tree {
 public:
  // The root is an NTFS file system node placed at baseSector with the given cluster size. The
  // root and every node added below it start CHECK_SELECTED, unless Folder is given another check
  // state.
  Tree(uint64_t baseSector, int sectorsPerCluster, std::u16string rootName = u"1 NTFS") {
    auto* p = new CMyFileProperties;
    p->SetName(rootName);
    p->SetAttributes(ATTR_DIRECTORY);
    p->SetValidFields(FIELDS_FILE_SYSTEM);
    p->SetCheckState(CHECK_SELECTED);
    root_ = new CFileSystemNode(p);
    root_->SetLocation(baseSector, sectorsPerCluster);
    root_->SetFileSystemType(FS_NTFS);
  }
  // DeleteTree on root_ frees the tree, and copying is deleted so this happens only once.
  ~Tree() { DeleteTree(root_); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  CFileSystemNode* root() const { return root_; }

  CFileNode* File(CFileNode* parent, std::u16string name, uint64_t size, const std::vector<DataRun>& runs,
                  uint16_t attributes = ATTR_ARCHIVE, bool withRunList = true) {
    auto* p = new CMyFileProperties;
    p->SetName(name);
    p->SetSize(size);
    p->SetAttributes(attributes);
    p->SetValidFields(FIELDS_FILE_SYSTEM);
    p->SetCheckState(CHECK_SELECTED);
    // With withRunList false the file has no run list at all, which differs from an empty list.
    if (withRunList) {
      auto list = std::make_unique<CDataRunList>();
      for (const DataRun& r : runs) list->AddRun(r);
      p->SetDataRunList(std::move(list));
    }
    return Add(parent, p);
  }

  CFileNode* Folder(CFileNode* parent, std::u16string name, uint8_t check = CHECK_SELECTED) {
    auto* p = new CMyFileProperties;
    p->SetName(name);
    p->SetAttributes(ATTR_DIRECTORY);
    p->SetValidFields(FIELDS_FILE_SYSTEM);
    p->SetCheckState(check);
    return Add(parent, p);
  }

  // The static_cast relies on every node made here carrying CMyFileProperties.
  static CMyFileProperties* Props(CFileNode* node) { return static_cast<CMyFileProperties*>(node->GetProperties()); }

 private:
  CFileNode* Add(CFileNode* parent, CMyFileProperties* p) {
    auto* node = new CFileNode(p);
    (parent ? parent : root_)->AppendChild(node);
    return node;
  }
  CFileSystemNode* root_;
};

// Counts what the saving code reports; cancels from the n-th BytesDone on.
class RecordingCallback : public IFileRecoverCallback {
 public:
  int BeginRecovery(uint32_t, uint64_t) override { return 0; }
  int FilesDone(uint32_t n) override {
    files += n;
    return cancelled() ? -1 : 0;
  }
  int BytesDone(uint64_t n) override {
    bytes += n;
    ++byteCalls;
    return cancelled() ? -1 : 0;
  }
  int BytesUndone(uint64_t n) override {
    undone += n;
    return cancelled() ? -1 : 0;
  }
  int CurrentFile(std::u16string_view name) override {
    names.emplace_back(name);
    return cancelled() ? -1 : 0;
  }
  int Poll() override { return cancelled() ? -1 : 0; }

  // BytesDone counts before it checks. With cancelAfterBytesCalls 2, the first call returns 0, the
  // second returns -1, and every callback after that returns -1 as well.
  bool cancelled() const { return cancelAfterBytesCalls > 0 && byteCalls >= cancelAfterBytesCalls; }

  int cancelAfterBytesCalls = 0;  // 0: never
  uint64_t files = 0, bytes = 0, undone = 0;
  int byteCalls = 0;
  std::vector<std::u16string> names;
};

inline bool Exists(const std::string& path) {
  std::error_code ec;
  // Uses symlink_status, so a dangling link counts as existing. On an error the status is not
  // found, which gives false.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace rectest
