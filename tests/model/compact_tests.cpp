// The found-file model's footprint: a volume holds millions of found files,
// so the size of a node, a record and a run list is a promise, and the
// compact storage behind them (names after the record, a single run inside
// the list) must behave exactly as the plain storage did.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/cluster_file_properties.h"
#include "model/data_run_list.h"
#include "model/file_node.h"
#include "model/file_properties.h"

namespace {

// A record made the way the file-system readers make theirs: the name (and
// some extra bytes) in the record's own allocation.
class TailRecord final : public CStoredFileProperties {
 public:
  static std::unique_ptr<TailRecord> Make(std::u16string_view name, size_t extra) {
    return NewWithName<TailRecord>(name, extra);
  }
  IDataRunList* GetDataRunList() const override { return nullptr; }
  unsigned char* Extra() const { return ExtraBytes(); }

 private:
  friend class CStoredFileProperties;
  TailRecord() = default;
};

// A record with a name of its own block, as FAT and made-up records keep it.
class BlockRecord final : public CStoredFileProperties {
 public:
  IDataRunList* GetDataRunList() const override { return nullptr; }
  void SetName(std::u16string_view name) { StoreName(name); }
};

}  // namespace

// Each found file costs a node, a record and (most of them) a run list. A
// word more in any of them is ten million words more on a server volume;
// these sizes are what the per-file budget was worked out from.
TEST(Footprint, NodeRecordAndRunListSizes) {
  // Links to parent and next sibling, the record, and the link block only
  // folders allocate; plus the vtable pointer.
  EXPECT_EQ(sizeof(CFileNode), 5 * sizeof(void*));
  // vtable pointer, one inline run, count and cursor.
  EXPECT_EQ(sizeof(CDataRunList), sizeof(void*) + sizeof(DataRun) + 2 * sizeof(uint32_t));
  // vtable pointer, size, three times, name pointer, and eight bytes of
  // name length, attributes, state, check state and auxiliary byte.
  EXPECT_EQ(sizeof(CStoredFileProperties), 7 * 8u);
  EXPECT_EQ(sizeof(TailRecord), sizeof(CStoredFileProperties));
}

TEST(CompactName, StoredAfterTheRecordOrInABlock) {
  struct Case {
    std::u16string name;
    size_t kept;
  };
  const std::vector<Case> cases = {
      {u"", 0},
      {u"a", 1},
      {u"file0001.txt", 12},
      {std::u16string(255, u'n'), 255},
      // Embedded zeros are kept as given: cutting is each record kind's rule.
      {std::u16string(u"ab\0cd", 5), 5},
      {std::u16string(CStoredFileProperties::kMaxStoredName, u'm'), CStoredFileProperties::kMaxStoredName},
      {std::u16string(CStoredFileProperties::kMaxStoredName + 1, u'o'), CStoredFileProperties::kMaxStoredName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    const std::u16string expected = c.name.substr(0, c.kept);
    for (size_t extra : {size_t{0}, size_t{8}}) {
      auto tail = TailRecord::Make(c.name, extra);
      EXPECT_EQ(tail->GetNameLength(), c.kept);
      EXPECT_EQ(tail->Name(), expected);
      EXPECT_EQ(tail->GetName()[c.kept], u'\0');
      if (extra > 0) {
        // The extra bytes lie past the terminating zero, 8-aligned, and
        // writing them leaves the name alone.
        unsigned char* bytes = tail->Extra();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 8, 0u);
        EXPECT_GT(bytes, reinterpret_cast<const unsigned char*>(tail->GetName() + c.kept));
        std::memset(bytes, 0xFF, extra);
        EXPECT_EQ(tail->Name(), expected);
      }
    }
    BlockRecord block;
    block.SetName(c.name);
    EXPECT_EQ(block.GetNameLength(), c.kept);
    EXPECT_EQ(block.Name(), expected);
    EXPECT_EQ(block.GetName()[c.kept], u'\0');
  }
}

TEST(CompactName, RenamingFreesTheOldBlockAndNoNameReadsEmpty) {
  BlockRecord r;
  EXPECT_EQ(r.GetNameLength(), 0u);
  ASSERT_NE(r.GetName(), nullptr);
  EXPECT_EQ(r.GetName()[0], u'\0');
  r.SetName(std::u16string(300, u'x'));
  r.SetName(u"short");  // the long block goes (the sanitizer build would see a leak)
  EXPECT_EQ(r.Name(), u"short");
  r.SetName(u"");
  EXPECT_EQ(r.GetNameLength(), 0u);
  EXPECT_EQ(r.GetName()[0], u'\0');
}

TEST(CompactName, TailRecordsAreFreedThroughTheTree) {
  // DeleteTree frees every record with plain delete: a record larger than
  // its type must go back whole (the sanitizer build checks the sizes).
  auto* root = new CFileSystemNode(TailRecord::Make(u"root", 0).release());
  for (int i = 0; i < 3; ++i)
    root->AddChild(new CFileNode(TailRecord::Make(std::u16string(40 * i, u'f'), 16).release()));
  DeleteTree(root);
}

TEST(InlineRuns, GrowingFromOneRunToTheHeapKeepsRunsAndCursor) {
  CDataRunList list;
  EXPECT_EQ(list.FirstRun(), nullptr);
  EXPECT_TRUE(list.AtEnd());
  EXPECT_TRUE(list.Runs().empty());

  list.AddRun({10, 2});
  ASSERT_NE(list.FirstRun(), nullptr);
  EXPECT_EQ(list.FirstRun()->start, 10);
  EXPECT_EQ(list.NextRun(), nullptr);
  EXPECT_TRUE(list.AtEnd());
  // Merging into the single inline run keeps it inline.
  list.AddRunMerged({12, 3});
  ASSERT_EQ(list.GetRunCount(), 1u);
  EXPECT_EQ(list.Runs()[0].length, 5u);

  // The cursor stands on the first run while the list moves to the heap.
  list.FirstRun();
  std::vector<DataRun> expected = {{10, 5}};
  for (int i = 1; i < 100; ++i) {
    const DataRun run = i % 7 == 0 ? DataRun{kHoleStart, 1} : DataRun{1000 * i, static_cast<uint64_t>(i)};
    list.AddRunMerged(run);
    expected.push_back(run);
  }
  // A run continuing the last heap run merges there too.
  list.AddRunMerged({99000 + 99, 1});
  expected.back().length += 1;

  ASSERT_EQ(list.GetRunCount(), expected.size());
  // The cursor was not moved by the growth: the next run is the second.
  const DataRun* second = list.NextRun();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->start, expected[1].start);
  size_t seen = 0;
  uint64_t clusters = 0;
  for (const DataRun* r = list.FirstRun(); r != nullptr; r = list.NextRun(), ++seen) {
    ASSERT_LT(seen, expected.size());
    EXPECT_EQ(r->start, expected[seen].start) << seen;
    EXPECT_EQ(r->length, expected[seen].length) << seen;
    clusters += r->length;
  }
  EXPECT_EQ(seen, expected.size());
  EXPECT_TRUE(list.AtEnd());
  EXPECT_EQ(list.GetClusterCount(), clusters);
  EXPECT_EQ(list.Runs().size(), expected.size());
}

TEST(InlineRuns, SecondRunAfterAHoleAndNeverMergedHoles) {
  CFATDataRunList list;
  list.AddRun({kHoleStart, 4});
  list.AddRunMerged({kHoleStart, 4});
  ASSERT_EQ(list.GetRunCount(), 2u);
  EXPECT_TRUE(list.Runs()[0].IsHole());
  EXPECT_TRUE(list.Runs()[1].IsHole());
  list.AddCluster(7);
  list.AddCluster(8);
  ASSERT_EQ(list.GetRunCount(), 3u);
  EXPECT_EQ(list.Runs()[2].start, 5);
  EXPECT_EQ(list.Runs()[2].length, 2u);
}

// FAT and exFAT records hold their runs inside themselves: setting takes the
// runs over whatever their size, replacing frees the old ones (the sanitizer
// build would see a leak), and null leaves the record without runs.
TEST(InlineRuns, HeldClusterRunsTakeOverReplaceAndClear) {
  CHeldClusterRuns held;
  EXPECT_EQ(held.Get(), nullptr);
  auto many = std::make_unique<CFATDataRunList>();
  for (uint32_t c : {2u, 3u, 10u, 20u, 21u}) many->AddCluster(c);
  held.Set(std::move(many));
  ASSERT_NE(held.Get(), nullptr);
  ASSERT_EQ(held.Get()->GetRunCount(), 3u);
  EXPECT_EQ(held.Get()->Runs()[2].start, 18);
  EXPECT_EQ(held.Get()->Runs()[2].length, 2u);
  ASSERT_NE(held.Get()->FirstRun(), nullptr);
  ASSERT_NE(held.Get()->NextRun(), nullptr);

  auto one = std::make_unique<CFATDataRunList>();
  one->AddCluster(40);
  held.Set(std::move(one));
  ASSERT_EQ(held.Get()->GetRunCount(), 1u);
  EXPECT_EQ(held.Get()->Runs()[0].start, 38);
  EXPECT_EQ(held.Get()->FirstRun()->start, 38);  // a fresh cursor

  held.Set(nullptr);
  EXPECT_EQ(held.Get(), nullptr);
}

TEST(NodeLinks, LeavesHaveNoLinkBlockYetAnswerAsBefore) {
  CFileNode leaf;
  EXPECT_EQ(leaf.FirstChild(), nullptr);
  EXPECT_EQ(leaf.LastAddedChild(), nullptr);
  EXPECT_EQ(leaf.GetScannerData(), nullptr);
  leaf.SetScannerData(nullptr);
  EXPECT_EQ(leaf.GetScannerData(), nullptr);
  int marker = 0;
  CFileNode tagged(nullptr, &marker);
  EXPECT_EQ(tagged.GetScannerData(), &marker);
  EXPECT_EQ(tagged.FirstChild(), nullptr);
  CFileNode child;
  ASSERT_TRUE(tagged.AddChild(&child));
  EXPECT_EQ(tagged.FirstChild(), &child);
  EXPECT_EQ(tagged.GetScannerData(), &marker);
  EXPECT_TRUE(tagged.RemoveChild(&child));
  EXPECT_EQ(tagged.FirstChild(), nullptr);
  EXPECT_EQ(tagged.LastAddedChild(), nullptr);
  EXPECT_FALSE(leaf.RemoveChild(&child));
}
