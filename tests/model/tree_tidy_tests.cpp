#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "model/data_run_list.h"
#include "model/file_node.h"
#include "model/file_properties.h"
#include "model/tree_tidy.h"

namespace {

// One node of a test tree: its parent's path, its name, and what makes two
// records alike or not.
struct Item {
  std::string parent;  // "" for the file-system node
  std::string name;
  bool folder = false;
  uint16_t state = 0;
  uint64_t created = 0;
  uint64_t size = 0;
  std::vector<DataRun> runs = {};
  uint16_t attributes = 0;
};

class Tree {
 public:
  // NTFS-like: base sector 0, one sector a cluster.
  explicit Tree(const std::vector<Item>& items) {
    root_.reset(new CFileSystemNode(Make({"", "vol", true})));
    root_->SetLocation(0, 1);
    root_->SetFileSystemType(FS_NTFS);
    byPath_[""] = root_.get();
    for (const Item& item : items) {
      auto* node = new CFileNode(Make(item));
      byPath_.at(item.parent)->AppendChild(node);
      byPath_[item.parent + "/" + item.name] = node;  // a second of one name shadows the first
    }
  }
  CFileSystemNode* Root() const { return root_.get(); }
  CFileNode* At(const std::string& path) const { return byPath_.at(path); }

  // Every node as "path" (folders end in "/"), in tree order.
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    std::vector<std::pair<CFileNode*, std::string>> stack;
    for (CFileNode* c = root_->FirstChild(); c; c = c->NextSibling()) stack.emplace_back(c, "");
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
      auto [n, parent] = stack.back();
      stack.pop_back();
      const std::string path = parent + "/" + text::ToUtf8(NameOf(*n->GetProperties()));
      const bool folder = IsFolder(*n->GetProperties());
      out.push_back(folder ? path + "/" : path);
      std::vector<std::pair<CFileNode*, std::string>> children;
      for (CFileNode* c = n->FirstChild(); c; c = c->NextSibling()) children.emplace_back(c, path);
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
  }

 private:
  static CMyFileProperties* Make(const Item& item) {
    auto* p = new CMyFileProperties();
    p->SetName(std::u16string(item.name.begin(), item.name.end()));
    p->SetAttributes(static_cast<uint16_t>(item.attributes | (item.folder ? ATTR_DIRECTORY : 0)));
    p->SetState(item.state);
    p->SetSize(item.size);
    p->SetCreationTime(item.created);
    p->SetValidFields(FIELDS_FILE_SYSTEM);
    if (!item.runs.empty()) {
      auto runs = std::make_unique<CDataRunList>();
      for (const DataRun& r : item.runs) runs->AddRun(r);
      p->SetDataRunList(std::move(runs));
    }
    return p;
  }

  FileTreePtr<> root_;
  std::map<std::string, CFileNode*> byPath_;
};

struct MergeCase {
  const char* name;
  std::vector<Item> items;
  std::vector<std::string> expected;
};

class MergeSameFoldersTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeSameFoldersTest, GivesOneNodePerFolderAndRecord) {
  Tree tree(GetParam().items);
  MergeSameFolders(tree.Root());
  EXPECT_EQ(tree.Paths(), GetParam().expected);
}

const DataRun kRunA{10, 2};
const DataRun kRunB{20, 2};

INSTANTIATE_TEST_SUITE_P(Cases, MergeSameFoldersTest,
                         ::testing::Values(
                             // Two record tables each gave a "LostFiles"; each of them holds the
                             // same lost folder (one record, two copies) and one file twice.
                             MergeCase{
                                 "TwoLostFilesHoldersAndTheCopiesInThem",
                                 {{"", "LostFiles", true, ENTRY_PLACEHOLDER},
                                  {"/LostFiles", "Docs", true, ENTRY_DELETED, 500},
                                  {"/LostFiles/Docs", "a.txt", false, ENTRY_DELETED, 7, 100, {kRunA}},
                                  {"", "LostFiles", true, ENTRY_PLACEHOLDER},
                                  {"/LostFiles", "Docs", true, ENTRY_DELETED, 500},
                                  {"/LostFiles/Docs", "a.txt", false, ENTRY_DELETED, 7, 100, {kRunA}},
                                  {"/LostFiles/Docs", "b.txt", false, ENTRY_DELETED, 7, 100, {kRunB}}},
                                 {"/LostFiles/", "/LostFiles/Docs/", "/LostFiles/Docs/a.txt", "/LostFiles/Docs/b.txt"}},
                             // Deleted FAT folders whose names both lost their first letter are
                             // two folders (other creation time or other cluster): both stay,
                             // told apart by a number.
                             MergeCase{"DistinctFoldersOfOneNameAreNumbered",
                                       {{"", "#", true, ENTRY_DELETED, 500, 0, {kRunA}},
                                        {"/#", "x", false, 0, 1, 10, {kRunA}},
                                        {"", "#", true, ENTRY_DELETED, 500, 0, {kRunB}},
                                        {"/#", "y", false, 0, 1, 10, {kRunB}},
                                        {"", "# (2)", true, 0, 9},
                                        {"", "#", true, ENTRY_DELETED, 600}},
                                       {"/#/", "/#/x", "/# (3)/", "/# (3)/y", "/# (2)/", "/# (4)/"}},
                             // Groups of lost files are one per lost parent, whatever their names;
                             // a folder without a creation time is never taken for another.
                             MergeCase{"OrphanGroupsAndUndatedFoldersStayApart",
                                       {{"", "#Dir1", true, ENTRY_ORPHAN},
                                        {"", "#Dir1", true, ENTRY_ORPHAN},
                                        {"", "old", true},
                                        {"", "old", true}},
                                       {"/#Dir1/", "/#Dir1 (2)/", "/old/", "/old (2)/"}},
                             // Files of one name with other data, size or times are other files.
                             MergeCase{"FilesThatDifferAreKept",
                                       {{"", "f", false, 0, 1, 10, {kRunA}},
                                        {"", "f", false, 0, 1, 10, {kRunB}},
                                        {"", "f", false, 0, 1, 11, {kRunA}},
                                        {"", "f", false, 0, 2, 10, {kRunA}},
                                        {"", "f", false, 0, 1, 10, {kRunA}}},
                                       {"/f", "/f", "/f", "/f"}}),
                         [](const ::testing::TestParamInfo<MergeCase>& c) { return std::string(c.param.name); });

TEST(MergeSameFolders, MergedCopyKeepsASelection) {
  Tree tree({{"", "LostFiles", true, ENTRY_PLACEHOLDER}, {"", "LostFiles", true, ENTRY_PLACEHOLDER}});
  CFileNode* second = tree.Root()->FirstChild()->NextSibling();
  second->GetProperties()->SetCheckState(CHECK_SELECTED);
  EXPECT_EQ(MergeSameFolders(tree.Root()), 1u);
  EXPECT_EQ(tree.Root()->FirstChild()->GetProperties()->GetCheckState(), CHECK_SELECTED);
}

struct SizeCase {
  const char* name;
  uint64_t size;
  std::vector<DataRun> runs = {};
  uint16_t attributes;
  uint64_t expected;  // the size after; a cut one is marked
};

class LimitImpossibleSizesTest : public ::testing::TestWithParam<SizeCase> {};

// A volume of 100 sectors, one sector a cluster.
TEST_P(LimitImpossibleSizesTest, CutsToWhatCanBeRead) {
  const SizeCase& c = GetParam();
  Tree tree({{"", "f", false, ENTRY_DELETED, 1, c.size, c.runs, c.attributes}});
  const bool cut = c.expected != c.size;
  EXPECT_EQ(LimitImpossibleSizes(tree.Root(), 100), cut ? 1u : 0u);
  const IFileProperties* p = tree.At("/f")->GetProperties();
  EXPECT_EQ(p->GetSize(), c.expected);
  EXPECT_EQ((p->GetState() & ENTRY_SIZE_LIMITED) != 0, cut);
  EXPECT_NE(p->GetState() & ENTRY_DELETED, 0);
}

constexpr DataRun kHole{kHoleStart, 1000};

INSTANTIATE_TEST_SUITE_P(
    Cases, LimitImpossibleSizesTest,
    ::testing::Values(
        SizeCase{"WithinItsRuns", 1000, {{10, 2}}, 0, 1000},
        SizeCase{"SizeFieldOfFourGigabytes", 0xFFFFFFFFu, {{90, 0x800000}}, 0, 10 * 512},
        SizeCase{"LargerThanItsRuns", 400ull << 30, {{10, 2}, {50, 3}}, 0, 5 * 512},
        SizeCase{"ARunOutsideTheVolumeEndsWhatCanBeRead", 10000, {{98, 4}, {10, 10}}, 0, 2 * 512},
        SizeCase{"RunsStartingPastTheEnd", 10000, {{200, 4}}, 0, 0},
        SizeCase{"SparseWithinTheVolume", 20 * 512, {{10, 10}, {kHoleStart, 10}}, 0, 20 * 512},
        // A sparse file larger than its volume is a real file: only its clusters on disk count against the volume.
        SizeCase{"SparseLargerThanTheVolumeIsBoundByItsRunsOnly", 1100 * 512, {{10, 10}, kHole}, 0, 1010 * 512},
        SizeCase{"ClustersListedAgainNeverOutnumberTheVolume", 400 * 512, {{0, 90}, {0, 90}, {0, 90}}, 0, 100 * 512},
        SizeCase{"CompressedIsBoundByItsRunsOnly", 1100 * 512, {{10, 10}, kHole}, ATTR_COMPRESSED, 1010 * 512}),
    [](const ::testing::TestParamInfo<SizeCase>& c) { return std::string(c.param.name); });

}  // namespace
