/*
 * Tests the state and attribute filters on single records made by MakeRecord, then
 * CopyFilteredTree, which builds a tree holding only the entries a filter accepts plus the folders
 * that lead to them. The filter tests run tables of wanted bits, record bits and valid-field masks
 * through Accept. In those tables, clearing the field's valid bit makes Accept return false. The
 * copy tests build a source with AddFolder and AddFile, copy it with
 * CFileStateFilter(kDeletedStateBits), then check names and order, the root's location and type,
 * record identity, selection stats, and a very deep chain.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "search/file_filter.h"
#include "tree_builder.h"

namespace {

using searchtest::Add;
using searchtest::AddFile;
using searchtest::AddFolder;
using searchtest::MakeRecord;
using searchtest::NameOfNode;
using searchtest::Rec;
using searchtest::TreeHolder;

// Each row gives the wanted bits, the record's state and its valid fields, and the answer Accept
// must give; a failure prints all three.
TEST(FileFilterTest, StateFilter) {
  struct Case {
    int32_t wanted;
    uint16_t state;
    uint32_t valid;
    bool expected;
  };
  // With kDeletedStateBits, ENTRY_DELETED, 0x2 and 0x4 each pass alone, while a state of 0 and
  // ENTRY_PLACEHOLDER | ENTRY_ORPHAN do not. Asking for ENTRY_DELETED alone rejects 0x2, so the
  // wanted bits must overlap the state.
  const Case cases[] = {
      {kDeletedStateBits, ENTRY_DELETED, FIELDS_FILE_SYSTEM, true},
      {kDeletedStateBits, 0x2, FIELDS_FILE_SYSTEM, true},
      {kDeletedStateBits, 0x4, FIELDS_FILE_SYSTEM, true},
      {kDeletedStateBits, 0, FIELDS_FILE_SYSTEM, false},
      {kDeletedStateBits, ENTRY_PLACEHOLDER | ENTRY_ORPHAN, FIELDS_FILE_SYSTEM, false},
      {ENTRY_DELETED, 0x2, FIELDS_FILE_SYSTEM, false},
      // Only the three low bits can be asked for.
      {ENTRY_PLACEHOLDER, ENTRY_PLACEHOLDER, FIELDS_FILE_SYSTEM, false},
      {kFilterEverything, 0, FIELDS_FILE_SYSTEM, true},
      // Without a valid state nothing passes, not even "everything".
      {kFilterEverything, 0, FIELDS_FILE_SYSTEM & ~FIELD_STATE, false},
      {kDeletedStateBits, ENTRY_DELETED, FIELDS_FILE_SYSTEM & ~FIELD_STATE, false},
  };
  for (const Case& c : cases) {
    // A fresh record for each row, freed by the unique_ptr when the iteration ends.
    std::unique_ptr<CMyFileProperties> rec(MakeRecord(Rec{u"f", 0, c.state, 0, c.valid}));
    EXPECT_EQ(CFileStateFilter(c.wanted).Accept(*rec), c.expected)
        << "wanted " << c.wanted << " state " << c.state << " valid " << c.valid;
  }
}

TEST(FileFilterTest, AttributeFilter) {
  struct Case {
    int32_t wanted;
    uint16_t attributes;
    uint32_t valid;
    bool expected;
  };
  // A record passes when it has any one of the wanted bits: ATTR_COMPRESSED | ATTR_HIDDEN accepts
  // ATTR_HIDDEN alone. 0x1000 and 0x80 are expected never to pass even when wanted and present. A
  // record with valid fields of 0 fails even a wanted bit it carries.
  const Case cases[] = {
      {ATTR_ENCRYPTED, ATTR_ENCRYPTED | ATTR_ARCHIVE, FIELDS_FILE_SYSTEM, true},
      {ATTR_ENCRYPTED, ATTR_ARCHIVE, FIELDS_FILE_SYSTEM, false},
      {ATTR_COMPRESSED | ATTR_HIDDEN, ATTR_HIDDEN, FIELDS_FILE_SYSTEM, true},
      {0x400, 0x400, FIELDS_FILE_SYSTEM, true},
      {0x8, 0x8, FIELDS_FILE_SYSTEM, true},
      // Bits outside the filterable set are ignored.
      {0x1000, 0x1000, FIELDS_FILE_SYSTEM, false},
      {0x80, 0x80, FIELDS_FILE_SYSTEM, false},
      {kFilterEverything, 0, FIELDS_SIGNATURE, true},
      {kFilterEverything, ATTR_ENCRYPTED, FIELDS_FILE_SYSTEM & ~FIELD_ATTRIBUTES, false},
      {ATTR_ENCRYPTED, ATTR_ENCRYPTED, 0, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CMyFileProperties> rec(MakeRecord(Rec{u"f", c.attributes, 0, 0, c.valid}));
    EXPECT_EQ(CFileAttributeFilter(c.wanted).Accept(*rec), c.expected)
        << "wanted " << c.wanted << " attributes " << c.attributes << " valid " << c.valid;
  }
}

// Follows first-child and next-sibling links, so the names come in the node's own order, which the
// copy tests compare.
std::vector<std::u16string> ChildNames(const CFileNode* node) {
  std::vector<std::u16string> names;
  for (const CFileNode* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
    names.emplace_back(NameOfNode(c));
  }
  return names;
}

// Returns the first child whose name is exactly `name`, or nullptr when no child has it.
const CFileNode* Child(const CFileNode* node, std::u16string_view name) {
  for (const CFileNode* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (NameOfNode(c) == name) return c;
  }
  return nullptr;
}

TEST(CopyFilteredTreeTest, KeepsDeletedFilesAndTheFoldersLeadingToThem) {
  auto* source = new CFileSystemNode(MakeRecord(Rec{u"C", ATTR_DIRECTORY}));
  source->SetLocation(2048, 8);
  source->SetFileSystemType(FS_NTFS);
  source->SetDisplayName(u"Volume C");
  CFileNode* a = AddFolder(source, u"A");
  CFileNode* b = AddFolder(a, u"B");
  CFileNode* c = AddFolder(b, u"C3");
  CFileNode* deep = AddFile(c, u"deep.doc", ENTRY_DELETED, 700);
  AddFile(c, u"live-in-c.doc");
  AddFile(a, u"live-in-a.doc");
  CFileNode* onlyLive = AddFolder(source, u"OnlyLive");
  AddFile(onlyLive, u"x.txt");
  AddFile(AddFolder(onlyLive, u"Sub"), u"y.txt");
  AddFolder(source, u"EmptyDeleted", ENTRY_DELETED);                            // an empty folder, even deleted, goes
  CFileNode* placeholder = AddFolder(source, u"LostFiles", ENTRY_PLACEHOLDER);  // kept: it holds a deleted file
  CFileNode* lost = AddFile(placeholder, u"lost.bin", ENTRY_DELETED, 3);
  CFileNode* top = AddFile(source, u"top.txt", ENTRY_DELETED, 5);
  // A deleted file with its state valid bit cleared: the filter rejects it, so it is missing from
  // the copy's children and from the stats.
  Add(source, Rec{u"nostate.txt", ATTR_ARCHIVE, ENTRY_DELETED, 1, FIELDS_SIGNATURE & ~FIELD_STATE});

  IFileProperties* deepRecord = deep->GetProperties();
  IFileProperties* lostRecord = lost->GetProperties();
  IFileProperties* topRecord = top->GetProperties();
  IFileProperties* aRecord = a->GetProperties();
  // Only deep.doc is ticked, so the selected figures below come from it alone.
  deepRecord->SetCheckState(CHECK_SELECTED);

  // The copy consumes the source, so from here on only the holder frees anything.
  CFileSystemNode* copy = CopyFilteredTree(source, CFileStateFilter(kDeletedStateBits));
  TreeHolder holder(copy);  // the source is gone: only the copy is released
  ASSERT_NE(copy, nullptr);

  // The root: a made-up folder with the source root's identity.
  IFileProperties* rootRecord = copy->GetProperties();
  ASSERT_NE(rootRecord, nullptr);
  EXPECT_EQ(NameOf(*rootRecord), u"C");
  EXPECT_TRUE(IsFolder(*rootRecord));
  EXPECT_EQ(copy->GetDisplayName(), u"Volume C");
  uint64_t base = 0;
  int spc = 0;
  EXPECT_TRUE(copy->GetLocation(&base, &spc));
  EXPECT_EQ(base, 2048u);
  EXPECT_EQ(spc, 8);
  EXPECT_EQ(copy->GetFileSystemType(), FS_NTFS);
  // The copy's partition block is expected to hold 2 in byte 4 and zero in the other seven bytes.
  PartitionBlock block{};
  copy->GetPartitionBlock(&block);
  EXPECT_EQ(block[4], 2);
  EXPECT_EQ(block[0] | block[1] | block[2] | block[3] | block[5] | block[6] | block[7], 0);

  // Each level lists its kept entries in the reverse order of the source.
  EXPECT_EQ(ChildNames(copy), (std::vector<std::u16string>{u"top.txt", u"LostFiles", u"A"}));
  const CFileNode* copyA = Child(copy, u"A");
  ASSERT_NE(copyA, nullptr);
  // Live files are dropped even beside deleted ones: A keeps only B, without live-in-a.doc, and C3
  // keeps only deep.doc.
  EXPECT_EQ(ChildNames(copyA), std::vector<std::u16string>{u"B"});
  const CFileNode* copyC = Child(Child(copyA, u"B"), u"C3");
  ASSERT_NE(copyC, nullptr);
  EXPECT_EQ(ChildNames(copyC), std::vector<std::u16string>{u"deep.doc"});

  // Kept records moved over untouched; they are the same objects.
  EXPECT_EQ(copyA->GetProperties(), aRecord);
  const CFileNode* copyDeep = copyC->FirstChild();
  EXPECT_EQ(copyDeep->GetProperties(), deepRecord);
  EXPECT_EQ(deepRecord->GetState(), ENTRY_DELETED);
  EXPECT_EQ(deepRecord->GetSize(), 700u);
  EXPECT_EQ(Child(Child(copy, u"LostFiles"), u"lost.bin")->GetProperties(), lostRecord);
  EXPECT_EQ(Child(copy, u"top.txt")->GetProperties(), topRecord);
  // The file's location comes from the new root.
  EXPECT_TRUE(copyDeep->GetLocation(&base, &spc));
  EXPECT_EQ(base, 2048u);
  EXPECT_EQ(copyDeep->GetFileSystemType(), FS_NTFS);

  // The selection describes the new tree: three files, one ticked, and the
  // folders leading to the ticked one partly checked (C3 fully).
  SelectionStats stats;
  // Three kept files of 700 + 3 + 5 = 708 bytes; the one selected file and its 700 bytes are
  // deep.doc.
  copy->GetStats(&stats);
  EXPECT_EQ(stats.files, 3u);
  EXPECT_EQ(stats.bytes, 708u);
  EXPECT_EQ(stats.selectedFiles, 1u);
  EXPECT_EQ(stats.selectedBytes, 700u);
  // C3 and A lead only to the ticked file and so are fully selected. The root also holds the
  // unticked lost.bin and top.txt, so it is partly checked.
  EXPECT_EQ(CheckStateOf(copyC), CHECK_SELECTED);
  EXPECT_EQ(CheckStateOf(copyA), CHECK_SELECTED);
  EXPECT_EQ(CheckStateOf(copy), CHECK_PARTLY);
}

TEST(CopyFilteredTreeTest, NothingKeptGivesAnEmptyRoot) {
  auto* source = new CFileSystemNode(MakeRecord(Rec{u"R", ATTR_DIRECTORY}));
  AddFile(AddFolder(source, u"A"), u"live.txt");
  AddFile(source, u"live2.txt");
  CFileSystemNode* copy = CopyFilteredTree(source, CFileStateFilter(kDeletedStateBits));
  TreeHolder holder(copy);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->FirstChild(), nullptr);
  // A null source gives a null result rather than an empty root.
  EXPECT_EQ(CopyFilteredTree(nullptr, CFileStateFilter(kDeletedStateBits)), nullptr);
}

TEST(CopyFilteredTreeTest, InnerFileSystemNodeKeepsItsLocation) {
  // A results root over two partitions: the files below each partition are
  // read from that partition's clusters, not the outer root's.
  auto* source = new CFileSystemNode(MakeRecord(Rec{u"Root", ATTR_DIRECTORY, 0, 0, 0}));
  auto* partition = new CFileSystemNode(MakeRecord(Rec{u"P1", ATTR_DIRECTORY}));
  partition->SetLocation(63, 4);
  partition->SetFileSystemType(FS_FAT32);
  partition->SetDisplayName(u"FAT32");
  // The inner file-system node gets its own location and type; the outer root is given none.
  source->AppendChild(partition);
  AddFile(AddFolder(partition, u"Docs"), u"gone.txt", ENTRY_DELETED, 10);

  CFileSystemNode* copy = CopyFilteredTree(source, CFileStateFilter(kDeletedStateBits));
  TreeHolder holder(copy);
  const CFileNode* copyPartition = copy->FirstChild();
  ASSERT_NE(copyPartition, nullptr);
  ASSERT_TRUE(copyPartition->IsFileSystemNode());
  EXPECT_EQ(static_cast<const CFileSystemNode*>(copyPartition)->GetDisplayName(), u"FAT32");
  const CFileNode* file = copyPartition->FirstChild()->FirstChild();
  ASSERT_NE(file, nullptr);
  uint64_t base = 0;
  int spc = 0;
  // The file reports base 63 and 4 sectors per cluster, taken from the inner partition node above
  // it rather than from the outer root.
  EXPECT_TRUE(file->GetLocation(&base, &spc));
  EXPECT_EQ(base, 63u);
  EXPECT_EQ(spc, 4);
  EXPECT_EQ(file->GetFileSystemType(), FS_FAT32);
  SelectionStats stats;
  static_cast<const CFileSystemNode*>(copyPartition)->GetStats(&stats);
  EXPECT_EQ(stats.files, 1u);
}

// A chain of 100000 folders would overflow the call stack if the copy recursed once per level. The
// walk below counts kDepth folders plus the file, kDepth + 1 steps in all.
TEST(CopyFilteredTreeTest, DeepTreeDoesNotExhaustTheStack) {
  auto* source = new CFileSystemNode(MakeRecord(Rec{u"R", ATTR_DIRECTORY}));
  CFileNode* folder = source;
  constexpr int kDepth = 100000;
  for (int i = 0; i < kDepth; ++i) folder = AddFolder(folder, u"d");
  AddFile(folder, u"bottom.txt", ENTRY_DELETED);
  CFileSystemNode* copy = CopyFilteredTree(source, CFileStateFilter(kDeletedStateBits));
  TreeHolder holder(copy);
  const CFileNode* node = copy;
  int depth = 0;
  while (node->FirstChild() != nullptr) {
    node = node->FirstChild();
    ++depth;
  }
  EXPECT_EQ(depth, kDepth + 1);
  EXPECT_EQ(NameOfNode(node), u"bottom.txt");
}

}  // namespace
