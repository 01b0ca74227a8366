// Small found-file trees for the search tests, built from CMyFileProperties.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/file_node.h"
#include "model/file_properties.h"

namespace searchtest {

struct Rec {
  std::u16string_view name;
  uint16_t attributes = 0;
  uint16_t state = 0;
  uint64_t size = 0;
  uint32_t valid = FIELDS_FILE_SYSTEM;
};

inline CMyFileProperties* MakeRecord(const Rec& r) {
  auto* p = new CMyFileProperties();
  p->SetName(r.name);
  p->SetAttributes(r.attributes);
  p->SetState(r.state);
  p->SetSize(r.size);
  p->SetValidFields(r.valid);
  return p;
}

// Appends a node for the record under `parent` (sibling order = call order).
inline CFileNode* Add(CFileNode* parent, const Rec& r) {
  auto* node = new CFileNode(MakeRecord(r));
  parent->AppendChild(node);
  return node;
}

inline CFileNode* AddFolder(CFileNode* parent, std::u16string_view name, uint16_t state = 0) {
  return Add(parent, {name, ATTR_DIRECTORY, state});
}

inline CFileNode* AddFile(CFileNode* parent, std::u16string_view name, uint16_t state = 0, uint64_t size = 1) {
  return Add(parent, {name, ATTR_ARCHIVE, state, size});
}

// Deletes a tree with its records at the end of a scope.
class TreeHolder {
 public:
  explicit TreeHolder(CFileNode* root = nullptr) : root_(root) {}
  ~TreeHolder() { DeleteTree(root_); }
  TreeHolder(const TreeHolder&) = delete;
  TreeHolder& operator=(const TreeHolder&) = delete;
  void Reset(CFileNode* root) {
    DeleteTree(root_);
    root_ = root;
  }
  CFileNode* Release() {
    CFileNode* r = root_;
    root_ = nullptr;
    return r;
  }

 private:
  CFileNode* root_;
};

inline std::u16string_view NameOfNode(const CFileNode* node) {
  return node == nullptr || node->GetProperties() == nullptr ? std::u16string_view() : NameOf(*node->GetProperties());
}

}  // namespace searchtest
