/*
 * Builds what the scan of an existing volume shows. MakeDeletedFilesView runs three steps in
 * order: CopyFilteredTree keeps deleted-state files and the folders that lead to them,
 * PruneEmptyFiles drops files of size 0, and MakeVolumeRoot puts a made-up root on top. When that
 * root cannot be made, the filtered tree is deleted here.
 */
#include "search/volume_view.h"

#include <vector>

#include "model/file_properties.h"
#include "model/results_root.h"
#include "search/file_filter.h"

void PruneEmptyFiles(CFileNode* node) {
  // Each entry starts a run of siblings; an explicit stack because
  // deleted-file trees can be deep.
  std::vector<CFileNode*> runs{node};
  while (!runs.empty()) {
    CFileNode* n = runs.back();
    runs.pop_back();
    while (n != nullptr) {
      // Read before the node may be deleted below, so the walk can still move on to the next
      // sibling.
      CFileNode* next = n->NextSibling();
      const IFileProperties* p = n->GetProperties();
      const bool emptyFile = p != nullptr && !IsFolder(*p) && n->FirstChild() == nullptr && p->GetSize() == 0;
      if (emptyFile && n->Parent() != nullptr) {
        n->Parent()->RemoveChild(n);
        DeleteTree(n);
      } else if (n->FirstChild() != nullptr) {
        runs.push_back(n->FirstChild());
      }
      n = next;
    }
  }
}

CFileSystemNode* MakeVolumeRoot(CFileSystemNode* tree) { return WrapPartitionTree(tree); }

CFileSystemNode* MakeDeletedFilesView(CFileSystemNode* tree) {
  if (tree == nullptr) return nullptr;
  CFileSystemNode* filtered = CopyFilteredTree(tree, CFileStateFilter(kDeletedStateBits));
  if (filtered == nullptr) return nullptr;
  // Starting at the first child reaches every entry under the filtered root, because
  // PruneEmptyFiles follows each node's later siblings too.
  PruneEmptyFiles(filtered->FirstChild());
  CFileSystemNode* root = MakeVolumeRoot(filtered);
  if (root == nullptr) DeleteTree(filtered);
  return root;
}
