/*
 * Tests the builder of the raw-files tree. AddHits puts hits into a CRawFileResultSet, Build turns
 * the set into a tree through RawTreeBuilder, and the name-lookup helpers check the result. The
 * tests cover how a type folder splits into groups of 300 and which hits are left out: unselected
 * or uncatalogued types, zero size, and sectors reported in use. They also check the data run and
 * location of a shown file, and when CRawFileResultSet::BuildRawFilesBranch yields no branch.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/file_system_type.h"
#include "common/text.h"
#include "model/file_node.h"
#include "model/partition_info.h"
#include "signature/raw_result_set.h"
#include "signature/raw_tree.h"
#include "signature/type_code.h"
#include "signature_test_util.h"

using namespace signature;

namespace {

// Converts the node's property name to UTF-8 so it can be compared with std::string literals.
std::string NameOfNode(const CFileNode* n) { return text::ToUtf8(NameOf(*n->GetProperties())); }

// Sorted, so the expectations do not depend on the order in which the builder links siblings.
std::vector<std::string> ChildNames(const CFileNode* n) {
  std::vector<std::string> out;
  for (CFileNode* c = n->FirstChild(); c != nullptr; c = c->NextSibling()) out.push_back(NameOfNode(c));
  std::sort(out.begin(), out.end());
  return out;
}

// Linear walk of the children, returning the first with a matching name, or nullptr when none
// matches.
const CFileNode* Child(const CFileNode* n, const std::string& name) {
  for (CFileNode* c = n->FirstChild(); c != nullptr; c = c->NextSibling())
    if (NameOfNode(c) == name) return c;
  return nullptr;
}

size_t CountChildren(const CFileNode* n) {
  size_t k = 0;
  for (CFileNode* c = n->FirstChild(); c != nullptr; c = c->NextSibling()) ++k;
  return k;
}

// Hits are spaced 4 sectors apart: firstSector 100 with count 2 gives hits at 100 and 104, each
// claiming size bytes.
void AddHits(CRawFileResultSet& set, int type, int count, uint64_t firstSector, uint64_t size = 1000) {
  for (int i = 0; i < count; ++i) {
    CRawFileInfo hit;
    hit.startSector = firstSector + static_cast<uint64_t>(i) * 4;
    hit.size = size;
    hit.typeCode = type;
    set.Insert(hit);
  }
}

// Shows the types selected in sigtest::Options; used is left null by most tests, and only the
// filtering test passes a checker.
FileTreePtr<CFileSystemNode> Build(CRawFileResultSet& set, IIsClusterUsed* used = nullptr) {
  auto it = set.CreateIterator();
  RawTreeBuilder builder;
  return FileTreePtr<CFileSystemNode>(builder.Build(*it, sigtest::Options().selectedTypes, used, nullptr));
}

// Reports every sector below the limit as in use: with a limit of 102, sector 100 is in use and
// sector 104 is free.
class UsedBelow final : public IIsClusterUsed {
 public:
  explicit UsedBelow(uint64_t limit) : limit_(limit) {}
  bool IsClusterUsed(uint64_t sector) override { return sector < limit_; }

 private:
  uint64_t limit_;
};

}  // namespace

TEST(RawTree, GroupsOfThreeHundred) {
  sigtest::SelectedTypes types({kTypeJpg});
  const std::string jpeg = "JPEG Graphics file(.jpg.jpeg)";
  struct Case {
    int count;
    std::vector<std::string> groups;  // empty: files directly in the type folder
  };
  // 299 hits stay directly in the folder, 300 make one group, and 301 add a "301-301" group of one
  // file.
  const Case cases[] = {{299, {}}, {300, {"1-300"}}, {301, {"1-300", "301-301"}}, {600, {"1-300", "301-600"}},
                        {601, {"1-300", "301-600", "601-601"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    CRawFileResultSet set;
    AddHits(set, kTypeJpg, c.count, 100);
    auto root = Build(set);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetFileSystemType(), FS_RAW);
    EXPECT_EQ(NameOfNode(root.get()), "Raw Files");
    ASSERT_EQ(ChildNames(root.get()), std::vector<std::string>{jpeg});
    const CFileNode* folder = Child(root.get(), jpeg);
    if (c.groups.empty()) {
      // The flat case still numbers from FILE001.
      EXPECT_EQ(CountChildren(folder), static_cast<size_t>(c.count));
      EXPECT_NE(Child(folder, "FILE001.JPG"), nullptr);
      continue;
    }
    EXPECT_EQ(ChildNames(folder), c.groups);
    size_t total = 0;
    for (const std::string& g : c.groups) total += CountChildren(Child(folder, g));
    EXPECT_EQ(total, static_cast<size_t>(c.count));
    // Numbering runs on across groups, so FILE300 closes the first group and FILE{count} sits in
    // the last one.
    EXPECT_EQ(CountChildren(Child(folder, "1-300")), 300u);
    EXPECT_NE(Child(Child(folder, "1-300"), "FILE300.JPG"), nullptr);
    EXPECT_NE(Child(Child(folder, c.groups.back()), "FILE" + std::to_string(c.count) + ".JPG"), nullptr);
  }
}

TEST(RawTree, ShowsOnlySelectedSizedHitsInFreeSectorsNumberedPerType) {
  sigtest::SelectedTypes types({kTypeGif, kTypeJpg});
  CRawFileResultSet set;
  AddHits(set, kTypeJpg, 2, 100);     // 100, 104: in use below 102
  AddHits(set, kTypeGif, 2, 200);     // two GIF files
  AddHits(set, kTypePng, 1, 300);     // PNG: not selected
  AddHits(set, kTypeJpg, 1, 400, 0);  // no length
  AddHits(set, kTypeJpg, 1, 500);     // the second shown JPEG
  AddHits(set, kTypeCur, 1, 600);     // a type no catalogue row lists
  UsedBelow used(102);
  // The JPEG hit at 100 falls below the in-use limit, so numbering restarts at the hit at 104 as
  // FILE001.
  auto root = Build(set, &used);
  ASSERT_TRUE(root);
  EXPECT_EQ(ChildNames(root.get()), (std::vector<std::string>{"GIF graphics file(.gif)", "JPEG Graphics file(.jpg.jpeg)"}));
  EXPECT_EQ(ChildNames(Child(root.get(), "JPEG Graphics file(.jpg.jpeg)")),
            (std::vector<std::string>{"FILE001.JPG", "FILE002.JPG"}));
  EXPECT_EQ(ChildNames(Child(root.get(), "GIF graphics file(.gif)")),
            (std::vector<std::string>{"FILE001.GIF", "FILE002.GIF"}));
  // FILE002.JPG is the hit at 500 and covers its bytes, in device sectors.
  const CFileNode* second = Child(Child(root.get(), "JPEG Graphics file(.jpg.jpeg)"), "FILE002.JPG");
  auto runs = second->GetProperties()->GetDataRunList()->Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].start, 500);
  // A size of 1000 bytes at 512 bytes per sector rounds up to a run of 2 sectors.
  EXPECT_EQ(runs[0].length, 2u);
  EXPECT_EQ(second->GetProperties()->GetSize(), 1000u);
  EXPECT_EQ(second->GetProperties()->GetAttributes(), ATTR_ARCHIVE);
  // Starts at 99 so the check proves that GetLocation writes it.
  uint64_t base = 99;
  int spc = 0;
  ASSERT_TRUE(second->GetLocation(&base, &spc));
  EXPECT_EQ(base, 0u);
  EXPECT_EQ(spc, 1);
}

TEST(RawTree, NoSelectionGivesAnEmptyRootAndASetNoScannerBeganOnGivesNoBranch) {
  CRawFileResultSet set;
  AddHits(set, kTypeJpg, 3, 10);
  // No signature scanner began on the set (signature recovery was off): it
  // was given no types to show, and builds no branch.
  EXPECT_EQ(set.BuildRawFilesBranch(nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  {
    sigtest::SelectedTypes none({});
    auto root = Build(set);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->FirstChild(), nullptr);
    // The branch a file-system tree would get: nothing to show, no branch.
    set.SetShownTypes({});
    EXPECT_EQ(set.BuildRawFilesBranch(nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  }
  // Only type code 32 is shown from here on; limiting to {27} or excluding {32} leaves nothing, so
  // both narrowed calls give no branch.
  set.SetShownTypes({32});
  // The type lists of a candidate build narrow further.
  const std::vector<int> onlyGif{27};
  EXPECT_EQ(set.BuildRawFilesBranch(nullptr, nullptr, nullptr, &onlyGif, nullptr), nullptr);
  const std::vector<int> noJpeg{32};
  EXPECT_EQ(set.BuildRawFilesBranch(nullptr, nullptr, nullptr, nullptr, &noJpeg), nullptr);
  FileTreePtr<CFileNode> branch(set.BuildRawFilesBranch(nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(branch);
  // The unnarrowed call gives one child: the folder holding the three hits.
  EXPECT_EQ(CountChildren(branch.get()), 1u);
}
