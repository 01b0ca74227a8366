/*
 * Checks MakeDeletedFilesView on a small NTFS volume tree. The view is a new root that keeps the
 * file system type and base sector and holds one volume node; below it only deleted files with
 * bytes remain, while folders stay even when they end up empty. Null input gives null, and a
 * volume with nothing deleted still gives the root and its volume node.
 */
#include <gtest/gtest.h>

#include "search/volume_view.h"
#include "tree_builder.h"

using namespace searchtest;

namespace {

CFileSystemNode* MakeVolume() {
  auto* root = new CFileSystemNode(MakeRecord({u"vol", ATTR_DIRECTORY}));
  root->SetLocation(2048, 8);
  root->SetFileSystemType(FS_NTFS);
  CFileNode* docs = AddFolder(root, u"docs");
  AddFile(docs, u"live.txt", 0, 10);
  // The only file both deleted and non-empty, so it alone should survive: one file of 500 bytes.
  AddFile(docs, u"gone.txt", ENTRY_DELETED, 500);
  AddFile(docs, u"gone-empty.txt", ENTRY_DELETED, 0);
  // A deleted folder holding only an empty deleted file shows folders are kept while their empty
  // files go.
  CFileNode* old = AddFolder(root, u"old", ENTRY_DELETED);
  AddFile(old, u"only-empty.txt", ENTRY_DELETED, 0);
  AddFile(root, u"live-root.txt", 0, 1);
  AddFile(root, u"empty-at-top.txt", ENTRY_DELETED, 0);
  return root;
}

}  // namespace

TEST(VolumeView, KeepsDeletedFilesDropsEmptyOnesAndWrapsTheVolume) {
  TreeHolder holder(MakeDeletedFilesView(MakeVolume()));
  // Release then Reset hands the cast pointer back to the holder, so the tree is still deleted
  // when the test ends.
  auto* root = static_cast<CFileSystemNode*>(holder.Release());
  holder.Reset(root);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetFileSystemType(), FS_NTFS);
  EXPECT_EQ(root->GetBaseSector(), 2048u);
  CFileNode* volume = root->FirstChild();
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->NextSibling(), nullptr);
  // docs keeps its one non-empty deleted file; the deleted folder "old"
  // stays (folders are never pruned) but loses its empty file.
  std::vector<std::u16string> top;
  for (CFileNode* n = volume->FirstChild(); n; n = n->NextSibling()) top.emplace_back(NameOfNode(n));
  // Sorted because only which names remain is checked, not their sibling order.
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::u16string>{u"docs", u"old"}));
  for (CFileNode* n = volume->FirstChild(); n; n = n->NextSibling()) {
    if (NameOfNode(n) == u"docs") {
      ASSERT_NE(n->FirstChild(), nullptr);
      EXPECT_EQ(NameOfNode(n->FirstChild()), u"gone.txt");
      EXPECT_EQ(n->FirstChild()->NextSibling(), nullptr);
    } else {
      EXPECT_EQ(n->FirstChild(), nullptr);
    }
  }
  SelectionStats stats;
  root->GetStats(&stats);
  EXPECT_EQ(stats.files, 1u);
  EXPECT_EQ(stats.bytes, 500u);
}

TEST(VolumeView, NullAndNothingDeleted) {
  EXPECT_EQ(MakeDeletedFilesView(nullptr), nullptr);
  auto* vol = new CFileSystemNode(MakeRecord({u"vol", ATTR_DIRECTORY}));
  AddFile(vol, u"live", 0, 5);
  TreeHolder holder(MakeDeletedFilesView(vol));
  // The root always holds the volume's tree, even with nothing in it.
  auto* root = static_cast<CFileSystemNode*>(holder.Release());
  holder.Reset(root);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->FirstChild(), nullptr);
  EXPECT_EQ(root->FirstChild()->FirstChild(), nullptr);
}
