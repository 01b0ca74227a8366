#include "search/volume_view.h"

#include <vector>

#include "model/file_properties.h"
#include "model/scan_driver.h"
#include "search/file_filter.h"

void PruneEmptyFiles(CFileNode* node) {
  // Explicit stack: deleted-file trees can be deep.
  std::vector<CFileNode*> pending;
  for (CFileNode* n = node; n != nullptr; n = n->NextSibling()) pending.push_back(n);
  while (!pending.empty()) {
    CFileNode* n = pending.back();
    pending.pop_back();
    for (CFileNode* child = n->FirstChild(); child != nullptr;) {
      CFileNode* next = child->NextSibling();
      const IFileProperties* p = child->GetProperties();
      if (p != nullptr && IsFolder(*p)) {
        pending.push_back(child);
      } else if (p != nullptr && child->FirstChild() == nullptr && p->GetSize() == 0) {
        n->RemoveChild(child);
        DeleteTree(child);
      } else if (child->FirstChild() != nullptr) {
        pending.push_back(child);
      }
      child = next;
    }
  }
}

CFileSystemNode* MakeVolumeRoot(CFileSystemNode* tree) { return WrapPartitionTree(tree); }

CFileSystemNode* MakeDeletedFilesView(CFileSystemNode* tree) {
  if (tree == nullptr) return nullptr;
  CFileSystemNode* filtered = CopyFilteredTree(tree, CFileStateFilter(kDeletedStateBits));
  if (filtered == nullptr) return nullptr;
  PruneEmptyFiles(filtered->FirstChild());
  CFileSystemNode* root = MakeVolumeRoot(filtered);
  if (root == nullptr) DeleteTree(filtered);
  return root;
}
