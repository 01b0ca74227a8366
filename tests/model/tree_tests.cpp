/*
 * Exercises the file tree model through gtest. A fixture builds a small volume tree whose nodes
 * own heap records, and tests drive selection through the file-system node. Each step checks the
 * per-node check states and the running selection counters against a full recount. Run lists are
 * checked for when a new run merges into the last one and for how their cursor walks. Other tests
 * cover child linking order, location lookup through the nearest file-system ancestor,
 * non-recursive deletion of very deep chains, record field limits, and building a root or wrapping
 * a partition.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "model/data_run_list.h"
#include "model/file_node.h"
#include "model/file_properties.h"
#include "model/results_root.h"

namespace {

// Returns a heap record marked as holding file-system fields; every caller here hands it to a
// node, and DeleteTree frees it together with that node.
CMyFileProperties* Record(const std::u16string& name, uint64_t size, uint16_t attributes) {
  auto* p = new CMyFileProperties();
  p->SetName(name);
  p->SetSize(size);
  p->SetAttributes(attributes);
  p->SetValidFields(FIELDS_FILE_SYSTEM);
  return p;
}

// fs (NTFS, base 100, 8 sectors per cluster)
//   A/             a folder of three files and a subfolder
//     a1  100
//     a2  200 compressed
//     a3  300 encrypted
//     B/  (a folder record claiming 4096 bytes)
//       b1 1000
//   c   50
class SelectionTree : public ::testing::Test {
 protected:
  // AddChild puts each new child first, so adding in reverse leaves A's children as a1, a2, a3, B
  // and the volume's as c, A. RecountStats runs once all nodes are linked, so the counters start
  // out matching the tree.
  void SetUp() override {
    fs = new CFileSystemNode(Record(u"vol", 0, ATTR_DIRECTORY));
    fs->SetFileSystemType(FS_NTFS);
    fs->SetLocation(100, 8);
    nodes["fs"] = fs;
    Add("A", "fs", 0, ATTR_DIRECTORY);
    Add("c", "fs", 50, ATTR_ARCHIVE);
    Add("B", "A", 4096, ATTR_DIRECTORY);
    Add("a3", "A", 300, ATTR_ENCRYPTED);
    Add("a2", "A", 200, ATTR_COMPRESSED);
    Add("a1", "A", 100, 0);
    Add("b1", "B", 1000, 0);
    fs->RecountStats();
  }
  void TearDown() override { DeleteTree(fs); }

  // Widens the ASCII name char by char. The map is keyed by name alone, so names must be unique
  // and a parent must be added before its children.
  void Add(const std::string& name, const std::string& parent, uint64_t size, uint16_t attributes) {
    auto* n = new CFileNode(Record(std::u16string(name.begin(), name.end()), size, attributes));
    nodes[parent]->AddChild(n);
    nodes[name] = n;
  }
  // Check states seen in these tests: 0 for none, 1 for partly selected below, 2 for fully
  // selected.
  int State(const std::string& name) { return CheckStateOf(nodes[name]); }

  CFileSystemNode* fs = nullptr;
  std::map<std::string, CFileNode*> nodes;
};

TEST_F(SelectionTree, TotalsLeaveFoldersOut) {
  SelectionStats s;
  // Files are a1, a2, a3, b1 and c; bytes are 100 + 200 + 300 + 1000 + 50 = 1650, with the folders
  // A, B and the volume left out.
  EXPECT_EQ(fs->GetStats(&s), 1);
  EXPECT_EQ(s.files, 5u);
  EXPECT_EQ(s.bytes, 1650u);  // B's 4096 never counts
  EXPECT_EQ(s.compressedFiles, 1u);
  EXPECT_EQ(s.encryptedFiles, 1u);
  EXPECT_EQ(s.selectedFiles, 0u);
  EXPECT_EQ(s.selectedBytes, 0u);
}

// One SetCheckState call and what must hold after it. states lists only the nodes checked at that
// step, while the four counters are expected totals for the whole tree.
struct SelectionStep {
  const char* node;
  int state;  // CHECK_TOGGLE, CHECK_NONE or CHECK_SELECTED
  std::map<std::string, int> states;
  uint32_t selectedFiles;
  uint64_t selectedBytes;
  uint32_t selectedCompressed;
  uint32_t selectedEncrypted;
};

struct SelectionCase {
  const char* name;
  std::vector<SelectionStep> steps;
};
// Test names and ctest listings show the case by its name.
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class SelectionCases : public SelectionTree, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionCases, StatesAndCountersFollow) {
  for (const SelectionStep& step : GetParam().steps) {
    SCOPED_TRACE(std::string(step.node) + " -> " + std::to_string(step.state));
    // Passing false lets the change spread down to descendants and up through ancestors, unlike
    // the true case in OnlyThisNodeThenRepairAndRecount.
    EXPECT_EQ(fs->SetCheckState(nodes[step.node], false, step.state), 1);
    for (const auto& [name, state] : step.states) EXPECT_EQ(State(name), state) << name;
    SelectionStats s;
    fs->GetStats(&s);
    EXPECT_EQ(s.selectedFiles, step.selectedFiles);
    EXPECT_EQ(s.selectedBytes, step.selectedBytes);
    EXPECT_EQ(s.selectedCompressedFiles, step.selectedCompressed);
    EXPECT_EQ(s.selectedEncryptedFiles, step.selectedEncrypted);
    // The running counters must agree with a full recount at every step.
    EXPECT_EQ(s, CountSelection(fs));
  }
}

// Selecting A covers a1, a2, a3, B and b1: 4 files of 1600 bytes, with a2 compressed and a3
// encrypted. fs stays partly selected because c is not.
const std::map<std::string, int> kAllUnderASelected = {{"A", 2}, {"a1", 2}, {"a2", 2}, {"a3", 2},
                                                       {"B", 2}, {"b1", 2}, {"c", 0},  {"fs", 1}};
const std::map<std::string, int> kNothingSelected = {{"A", 0}, {"a1", 0}, {"a2", 0}, {"a3", 0},
                                                     {"B", 0}, {"b1", 0}, {"c", 0},  {"fs", 0}};

// In LastFileCompletesFolders, selecting c after A completes fs, then clearing a2 takes 1650 to
// 1450 and the compressed count to 0. ForcedSelectOfPartlySelectedFolder ends at 4 files, so a3,
// already selected, is not counted twice.
INSTANTIATE_TEST_SUITE_P(
    Tree, SelectionCases,
    ::testing::Values(SelectionCase{"OneOfThreeFilesMakesAncestorsPartly",
                                    {{"a1", CHECK_TOGGLE, {{"a1", 2}, {"a2", 0}, {"A", 1}, {"fs", 1}}, 1, 100, 0, 0}}},
                      SelectionCase{"FullFolderToggledOffAndBackOn",
                                    {{"A", CHECK_TOGGLE, kAllUnderASelected, 4, 1600, 1, 1},
                                     {"A", CHECK_TOGGLE, kNothingSelected, 0, 0, 0, 0},
                                     {"A", CHECK_TOGGLE, kAllUnderASelected, 4, 1600, 1, 1}}},
                      SelectionCase{"LastFileCompletesFolders",
                                    {{"A", CHECK_TOGGLE, kAllUnderASelected, 4, 1600, 1, 1},
                                     {"c", CHECK_TOGGLE, {{"c", 2}, {"fs", 2}}, 5, 1650, 1, 1},
                                     {"a2", CHECK_TOGGLE, {{"a2", 0}, {"A", 1}, {"fs", 1}}, 4, 1450, 0, 1}}},
                      SelectionCase{"WholeVolumeToggled",
                                    {{"fs", CHECK_TOGGLE, {{"fs", 2}, {"A", 2}, {"b1", 2}, {"c", 2}}, 5, 1650, 1, 1},
                                     {"fs", CHECK_TOGGLE, kNothingSelected, 0, 0, 0, 0}}},
                      // Forcing a state must count what actually changed: clearing a partly
                      // selected folder removes only what was selected in it, and selecting
                      // an already selected folder changes nothing.
                      SelectionCase{"ForcedClearOfPartlySelectedFolder",
                                    {{"b1", CHECK_TOGGLE, {{"b1", 2}, {"B", 2}, {"A", 1}, {"fs", 1}}, 1, 1000, 0, 0},
                                     {"A", CHECK_NONE, kNothingSelected, 0, 0, 0, 0}}},
                      SelectionCase{"ForcedSelectOfSelectedFolder",
                                    {{"A", CHECK_TOGGLE, kAllUnderASelected, 4, 1600, 1, 1},
                                     {"A", CHECK_SELECTED, kAllUnderASelected, 4, 1600, 1, 1}}},
                      SelectionCase{"ForcedSelectOfPartlySelectedFolder",
                                    {{"a3", CHECK_TOGGLE, {{"a3", 2}, {"A", 1}}, 1, 300, 0, 1},
                                     {"A", CHECK_SELECTED, kAllUnderASelected, 4, 1600, 1, 1}}}),
    [](const ::testing::TestParamInfo<SelectionCase>& p) { return std::string(p.param.name); });

// With true only the record itself changes: no folder state moves and the running counters stay at
// zero until RepairCheckStates and then RecountStats are run.
TEST_F(SelectionTree, OnlyThisNodeThenRepairAndRecount) {
  fs->SetCheckState(nodes["a1"], true, CHECK_TOGGLE);
  fs->SetCheckState(nodes["b1"], true, CHECK_TOGGLE);
  // Nothing but the two records changed.
  EXPECT_EQ(State("a1"), 2);
  EXPECT_EQ(State("b1"), 2);
  EXPECT_EQ(State("A"), 0);
  EXPECT_EQ(State("B"), 0);
  EXPECT_EQ(fs->Stats().selectedFiles, 0u);

  // B holds only b1, so it becomes 2. A then mixes selected a1 and B with clear a2 and a3, giving
  // 1, and fs follows A.
  RepairCheckStates(fs);
  EXPECT_EQ(State("B"), 2);  // deepest first, so A sees B's new state
  EXPECT_EQ(State("A"), 1);
  EXPECT_EQ(State("fs"), 1);
  fs->RecountStats();
  EXPECT_EQ(fs->Stats().selectedFiles, 2u);
  // The total is a1 plus b1: 100 + 1000 = 1100.
  EXPECT_EQ(fs->Stats().selectedBytes, 1100u);

  // A folder without children keeps its own state.
  auto* empty = new CFileNode(Record(u"empty", 0, ATTR_DIRECTORY));
  empty->GetProperties()->SetCheckState(CHECK_SELECTED);
  // c's parent is the volume node, so the empty folder sits at the top level.
  nodes["c"]->Parent()->AddChild(empty);
  RepairCheckStates(fs);
  EXPECT_EQ(CheckStateOf(empty), 2);
}

TEST_F(SelectionTree, AuxFlagGoesToTheRecord) {
  EXPECT_EQ(fs->SetAuxFlag(nodes["a1"], 7), 0);  // previous value
  EXPECT_EQ(nodes["a1"]->GetProperties()->GetAuxFlag(), 7);
  // A null node and a node built without a record both return 0.
  EXPECT_EQ(fs->SetAuxFlag(nullptr, 1), 0);
  CFileNode bare;
  EXPECT_EQ(fs->SetAuxFlag(&bare, 1), 0);
}

// ---- run lists -------------------------------------------------------------

struct MergeCase {
  const char* name;
  std::vector<DataRun> before;
  DataRun added;
  std::vector<DataRun> after;
};
// Test names and ctest listings show the case by its name.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class RunMerging : public ::testing::TestWithParam<MergeCase> {};

// The before runs go in with plain AddRun, so only the last call may merge; the result is then
// compared run by run.
TEST_P(RunMerging, MergesOnlyContinuingRuns) {
  CDataRunList list;
  for (const DataRun& r : GetParam().before) list.AddRun(r);
  list.AddRunMerged(GetParam().added);
  ASSERT_EQ(list.Runs().size(), GetParam().after.size());
  for (size_t i = 0; i < list.Runs().size(); ++i) {
    EXPECT_EQ(list.Runs()[i].start, GetParam().after[i].start) << i;
    EXPECT_EQ(list.Runs()[i].length, GetParam().after[i].length) << i;
  }
}

constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

// A merge needs both runs real (start -1 marks a hole) and the added start equal to the previous
// start plus its length. For example, 90 + 10 = 100 joins into {90, 18}, while a start of 101 or
// 80 stays apart. In WrappingEnd, 5 + max wraps to 4, and in LengthOverflow, 10 + (max - 5) would
// exceed 64 bits, so neither merges.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunMerging,
    ::testing::Values(MergeCase{"Continuing", {{90, 10}}, {100, 8}, {{90, 18}}},
                      MergeCase{"AfterHole", {{-1, 10}}, {100, 8}, {{-1, 10}, {100, 8}}},
                      MergeCase{"HoleAfterRun", {{90, 10}}, {-1, 5}, {{90, 10}, {-1, 5}}},
                      MergeCase{"HoleAfterHole", {{-1, 10}}, {-1, 5}, {{-1, 10}, {-1, 5}}},
                      MergeCase{"Gap", {{90, 10}}, {101, 8}, {{90, 10}, {101, 8}}},
                      MergeCase{"Backwards", {{90, 10}}, {80, 10}, {{90, 10}, {80, 10}}},
                      MergeCase{"Empty", {}, {5, 1}, {{5, 1}}},
                      // A damaged length whose end wraps round must not look continuous.
                      MergeCase{"WrappingEnd", {{5, kMaxU64}}, {4, 1}, {{5, kMaxU64}, {4, 1}}},
                      MergeCase{"LengthOverflow", {{0, 10}}, {10, kMaxU64 - 5}, {{0, 10}, {10, kMaxU64 - 5}}}),
    [](const ::testing::TestParamInfo<MergeCase>& p) { return std::string(p.param.name); });

// An empty list has no first run and is already at its end.
TEST(RunList, CursorWalksAndRewinds) {
  CDataRunList list;
  EXPECT_EQ(list.FirstRun(), nullptr);
  EXPECT_TRUE(list.AtEnd());
  EXPECT_EQ(list.NextRun(), nullptr);

  list.AddRun({10, 2});
  list.AddRun({-1, 3});
  const DataRun* r = list.FirstRun();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->start, 10);
  EXPECT_FALSE(list.AtEnd());
  r = list.NextRun();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->IsHole());
  EXPECT_EQ(list.NextRun(), nullptr);
  EXPECT_TRUE(list.AtEnd());
  EXPECT_EQ(list.NextRun(), nullptr);  // stays past the end
  // FirstRun rewinds the cursor. The cluster count of 2 + 3 = 5 includes the hole's clusters.
  EXPECT_EQ(list.FirstRun()->start, 10);
  EXPECT_EQ(list.GetClusterCount(), 5u);
  EXPECT_EQ(list.IsResident(), 0);
  EXPECT_EQ(list.GetResidentOffset(), 0);
}

// ---- linking and location ----------------------------------------------------

TEST(FileNode, LocationAndTypeComeFromNearestFileSystemNode) {
  CFileNode orphan;
  CFileNode child;
  orphan.AddChild(&child);
  uint64_t base = 99;
  int perCluster = 99;
  // orphan has no file-system ancestor, so the lookup fails and overwrites both 99s with 0.
  EXPECT_FALSE(child.GetLocation(&base, &perCluster));
  EXPECT_EQ(base, 0u);
  EXPECT_EQ(perCluster, 0);
  EXPECT_EQ(child.GetFileSystemType(), FS_UNKNOWN);
  EXPECT_EQ(orphan.GetFileSystemType(), FS_UNKNOWN);

  CFileSystemNode outer, inner;
  outer.SetLocation(0, 1);
  outer.SetFileSystemType(FS_NTFS);
  inner.SetLocation(2048, 8);
  inner.SetFileSystemType(FS_FAT32);
  // inner is child's nearest file-system ancestor, so its base, cluster size and type win over
  // outer's.
  outer.AddChild(&inner);
  inner.AddChild(&orphan);
  EXPECT_TRUE(child.GetLocation(&base, &perCluster));
  EXPECT_EQ(base, 2048u);
  EXPECT_EQ(perCluster, 8);
  EXPECT_EQ(child.GetFileSystemType(), FS_FAT32);
  EXPECT_EQ(inner.GetFileSystemType(), FS_FAT32);  // a file-system node answers for itself
  // The nodes on the stack unlink themselves as they go.
}

// AddChild puts a node first and AppendChild puts it last, giving b, a, c. LastAddedChild follows
// the node added most recently by either call.
TEST(FileNode, LinkingKeepsSiblingsAndLatestChild) {
  CFileNode parent, a, b, c, stranger;
  EXPECT_TRUE(parent.AddChild(&a));
  EXPECT_TRUE(parent.AddChild(&b));
  EXPECT_TRUE(parent.AppendChild(&c));  // b, a, c
  EXPECT_EQ(parent.FirstChild(), &b);
  EXPECT_EQ(b.NextSibling(), &a);
  EXPECT_EQ(a.NextSibling(), &c);
  EXPECT_EQ(parent.LastAddedChild(), &c);
  EXPECT_EQ(c.Parent(), &parent);

  // Each rejected call returns false: a node that is not this parent's child, null, a child asked
  // of the wrong parent, the parent itself, and null as a child.
  EXPECT_FALSE(parent.RemoveChild(&stranger));
  EXPECT_FALSE(parent.RemoveChild(nullptr));
  EXPECT_FALSE(a.RemoveChild(&b));
  EXPECT_FALSE(parent.AddChild(&parent));
  EXPECT_FALSE(parent.AddChild(nullptr));

  EXPECT_TRUE(parent.RemoveChild(&c));  // the latest: the sibling before it takes over
  EXPECT_EQ(parent.LastAddedChild(), &a);
  EXPECT_EQ(a.NextSibling(), nullptr);
  EXPECT_EQ(c.Parent(), nullptr);
  // c now goes first, so after removing it LastAddedChild falls to b, the node that followed it.
  EXPECT_TRUE(parent.AddChild(&c));  // c, b, a
  EXPECT_TRUE(parent.RemoveChild(&c));
  EXPECT_EQ(parent.LastAddedChild(), &b);

  // Adding a node that hangs elsewhere moves it.
  CFileNode other;
  // a is unlinked from parent before it joins other, leaving parent with b alone.
  EXPECT_TRUE(other.AddChild(&a));
  EXPECT_EQ(parent.FirstChild(), &b);
  EXPECT_EQ(b.NextSibling(), nullptr);
  EXPECT_EQ(a.Parent(), &other);
}

// Each folder holds a single child, so selecting the file makes every folder and the root fully
// selected. Toggling the root afterwards clears the file again.
TEST(FileNode, DeepChainIsWalkedAndDeletedWithoutRecursion) {
  // Deep enough that any recursive walk would exhaust the stack.
  constexpr int kDepth = 300000;
  auto* root = new CFileSystemNode(Record(u"r", 0, ATTR_DIRECTORY));
  CFileNode* tip = root;
  for (int i = 0; i < kDepth; ++i) {
    auto* n = new CFileNode(Record(u"d", 0, ATTR_DIRECTORY));
    tip->AddChild(n);
    tip = n;
  }
  auto* file = new CFileNode(Record(u"f", 10, 0));
  tip->AddChild(file);
  root->SetCheckState(file, false, CHECK_TOGGLE);
  EXPECT_EQ(CheckStateOf(root), 2);
  EXPECT_EQ(root->Stats().selectedBytes, 10u);
  RepairCheckStates(root);
  EXPECT_EQ(root->RecountStats(), 1);
  EXPECT_EQ(root->Stats().files, 1u);
  root->SetCheckState(root, false, CHECK_TOGGLE);
  EXPECT_EQ(CheckStateOf(file), 0);
  DeleteTree(root);  // nodes and records: the sanitizer build reports any leak
}

TEST(FileNode, DeleteTreeUnlinksFromParent) {
  auto* root = new CFileSystemNode(Record(u"r", 0, ATTR_DIRECTORY));
  auto* keep = new CFileNode(Record(u"keep", 1, 0));
  auto* gone = new CFileNode(Record(u"gone", 0, ATTR_DIRECTORY));
  root->AddChild(keep);
  root->AddChild(gone);
  gone->AddChild(new CFileNode(Record(u"x", 1, 0)));
  // Deleting a subtree unlinks it first, so root's first child, keep's sibling link and
  // LastAddedChild all settle on keep. DeleteTree also accepts nullptr.
  DeleteTree(gone);
  EXPECT_EQ(root->FirstChild(), keep);
  EXPECT_EQ(keep->NextSibling(), nullptr);
  EXPECT_EQ(root->LastAddedChild(), keep);
  DeleteTree(root);
  DeleteTree(nullptr);
}

// ---- records -----------------------------------------------------------------

TEST(Records, MadeUpRecordKeepsItsValuesAndCaps) {
  // A fresh record has no check state, no aux flag and no run list.
  CMyFileProperties p;
  EXPECT_EQ(p.GetCheckState(), 0);
  EXPECT_EQ(p.GetAuxFlag(), 0);
  EXPECT_EQ(p.GetDataRunList(), nullptr);
  p.SetName(std::u16string(300, u'x'));
  EXPECT_EQ(p.GetNameLength(), kMaxPropertiesName);
  EXPECT_EQ(NameOf(p).size(), kMaxPropertiesName);
  // The name ends at the first null character, so only ab is kept.
  p.SetName(std::u16string(u"ab\0cd", 5));
  EXPECT_EQ(p.GetNameLength(), 2u);
  p.SetCreationTime(1);
  p.SetModificationTime(2);
  p.SetAccessTime(3);
  uint64_t t = 0;
  // Each time getter writes into t and returns t's address.
  EXPECT_EQ(*p.GetCreationTime(&t), 1u);
  EXPECT_EQ(*p.GetModificationTime(&t), 2u);
  EXPECT_EQ(p.GetAccessTime(&t), &t);
  EXPECT_EQ(t, 3u);
  auto runs = std::make_unique<CDataRunList>();
  runs->AddRun({4, 1});
  // The record takes ownership of the run list through the unique_ptr.
  p.SetDataRunList(std::move(runs));
  ASSERT_NE(p.GetDataRunList(), nullptr);
  EXPECT_EQ(p.GetDataRunList()->FirstRun()->start, 4);

  CFileSystemNode n;
  n.SetDisplayName(std::u16string(50, u'n'));
  EXPECT_EQ(n.GetDisplayName().size(), kMaxDisplayName);
}

TEST(Records, RootAndWrappedPartition) {
  // The root has no valid fields and no file-system type, yet it still counts as a file-system
  // node.
  CFileSystemNode* root = BuildRootFileNode();
  ASSERT_NE(root, nullptr);
  const IFileProperties* p = root->GetProperties();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(NameOf(*p), u"Root");
  EXPECT_EQ(p->GetAttributes(), ATTR_DIRECTORY);
  EXPECT_EQ(p->GetValidFields(), 0u);  // filters by name, size or date never match it
  EXPECT_EQ(root->GetFileSystemType(), FS_UNKNOWN);
  EXPECT_EQ(root->IsFileSystemNode(), 1);
  DeleteTree(root);

  auto* part = new CFileSystemNode(Record(u"vol", 0, ATTR_DIRECTORY));
  part->SetLocation(63, 8);
  part->SetFileSystemType(FS_FAT32);
  auto* file = new CFileNode(Record(u"f", 42, 0));
  part->AddChild(file);
  // The file is selected before wrapping, and the wrapper's stats must still show its 42 selected
  // bytes.
  part->SetCheckState(file, false, CHECK_TOGGLE);
  // The wrapper takes part as its only child and reports part's type and location as its own.
  CFileSystemNode* wrapped = WrapPartitionTree(part);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->FirstChild(), part);
  EXPECT_EQ(part->NextSibling(), nullptr);
  EXPECT_EQ(wrapped->GetFileSystemType(), FS_FAT32);
  uint64_t base = 0;
  int perCluster = 0;
  EXPECT_TRUE(wrapped->GetLocation(&base, &perCluster));
  EXPECT_EQ(base, 63u);
  EXPECT_EQ(perCluster, 8);
  PartitionBlock block{};
  wrapped->GetPartitionBlock(&block);
  EXPECT_EQ(bytes::Le32(block, 4), 2u);
  EXPECT_EQ(wrapped->Stats().files, 1u);
  EXPECT_EQ(wrapped->Stats().selectedBytes, 42u);
  DeleteTree(wrapped);
}

}  // namespace
