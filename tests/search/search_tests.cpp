/*
 * Builds a fixed found-file tree in SetUp and runs SearchFiles over it by name or by type. The
 * tests check which files come back and in what order, that a refused name text yields nothing,
 * and that auto select ticks the found files while folder check states and the root's selection
 * counters follow. The Search helper turns a name text into criteria, searches from a chosen start
 * node under the fixture's root and returns the found names, so each test compares plain string
 * lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/search_files.h"
#include "tree_builder.h"

namespace {

using searchtest::Add;
using searchtest::AddFile;
using searchtest::AddFolder;
using searchtest::MakeRecord;
using searchtest::NameOfNode;
using searchtest::Rec;
using searchtest::TreeHolder;

// Root (file-system node)
//   abc            folder: its name matches, but folders are never results
//     abc.txt
//     notes.doc
//   docs
//     xabcx.txt
//     deep
//       abc.jpg
//   zabc.bin
class SearchFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The holder owns the whole tree from here and deletes it with its records when the fixture
    // ends, so the nodes added below need no cleanup of their own.
    root_ = new CFileSystemNode(MakeRecord(Rec{u"Root", ATTR_DIRECTORY, 0, 0, 0}));
    holder_.Reset(root_);
    abcFolder_ = AddFolder(root_, u"abc");
    abcTxt_ = AddFile(abcFolder_, u"abc.txt", 0, 10);
    AddFile(abcFolder_, u"notes.doc", 0, 20);
    docs_ = AddFolder(root_, u"docs");
    xabcx_ = AddFile(docs_, u"xabcx.txt", 0, 30);
    deep_ = AddFolder(docs_, u"deep");
    abcJpg_ = AddFile(deep_, u"abc.jpg", 0, 40);
    AddFile(root_, u"zabc.bin", 0, 50);
    // Recounting after the last node is added is what lets the root's counters see all five files.
    root_->RecountStats();
  }

  std::vector<std::u16string> Search(const std::u16string& text, CFileNode* start, bool autoSelect = false,
                                     size_t* count = nullptr) {
    SearchFields fields;
    fields.nameText = text;
    SearchCriteria criteria(fields);
    std::vector<CFileNode*> results;
    // The root is passed apart from the start node, so a search can begin at any node below it;
    // the returned match count is written out only when the caller asks for it.
    size_t n = SearchFiles(start, root_, criteria, &results, autoSelect);
    if (count != nullptr) *count = n;
    std::vector<std::u16string> names;
    for (const CFileNode* node : results) names.emplace_back(NameOfNode(node));
    return names;
  }

  TreeHolder holder_;
  CFileSystemNode* root_ = nullptr;
  CFileNode* abcFolder_ = nullptr;
  CFileNode* abcTxt_ = nullptr;
  CFileNode* docs_ = nullptr;
  CFileNode* xabcx_ = nullptr;
  CFileNode* deep_ = nullptr;
  CFileNode* abcJpg_ = nullptr;
};

TEST_F(SearchFilesTest, DepthFirstFilesOnlyInSiblingOrder) {
  size_t count = 0;
  // Plain text matches anywhere in a name (xabcx.txt, zabc.bin), the folder abc is skipped, and
  // files come depth first, a folder's contents before its next sibling.
  EXPECT_EQ(Search(u"abc", root_, false, &count),
            (std::vector<std::u16string>{u"abc.txt", u"xabcx.txt", u"abc.jpg", u"zabc.bin"}));
  EXPECT_EQ(count, 4u);
  // With a star the text is a pattern: abc* needs the name to start with abc, so xabcx.txt and
  // zabc.bin drop out.
  EXPECT_EQ(Search(u"abc*", root_), (std::vector<std::u16string>{u"abc.txt", u"abc.jpg"}));
  // Below a folder only; the start node itself is never a result.
  EXPECT_EQ(Search(u"*", docs_), (std::vector<std::u16string>{u"xabcx.txt", u"abc.jpg"}));
  // A file as start node has nothing below it, so nothing is found.
  EXPECT_TRUE(Search(u"*", abcJpg_).empty());
  // Nothing is ticked without auto select.
  SelectionStats stats;
  root_->GetStats(&stats);
  EXPECT_EQ(stats.selectedFiles, 0u);
}

TEST_F(SearchFilesTest, RefusedNameTextSearchesNothing) {
  // Starting at 7 shows that SearchFiles writes 0 rather than leaving the count untouched.
  size_t count = 7;
  EXPECT_TRUE(Search(u"a:b", root_, true, &count).empty());
  EXPECT_EQ(count, 0u);
  // Auto select was on, yet nothing was ticked.
  EXPECT_EQ(CheckStateOf(root_), CHECK_NONE);
}

TEST_F(SearchFilesTest, AutoSelectTicksFoundFilesAndKeepsTickedOnes) {
  // One file already ticked stays ticked (a toggle would clear it).
  root_->SetCheckState(xabcx_, false, CHECK_TOGGLE);
  ASSERT_EQ(CheckStateOf(xabcx_), CHECK_SELECTED);

  // The extension must hold a t: abc.jpg and zabc.bin fail, abc.txt and xabcx.txt pass.
  EXPECT_EQ(Search(u"*abc*.*t*", root_, true), (std::vector<std::u16string>{u"abc.txt", u"xabcx.txt"}));
  EXPECT_EQ(CheckStateOf(abcTxt_), CHECK_SELECTED);
  EXPECT_EQ(CheckStateOf(xabcx_), CHECK_SELECTED);
  EXPECT_EQ(CheckStateOf(abcJpg_), CHECK_NONE);
  // The folders and the counters follow.
  EXPECT_EQ(CheckStateOf(abcFolder_), CHECK_PARTLY);
  EXPECT_EQ(CheckStateOf(docs_), CHECK_PARTLY);
  EXPECT_EQ(CheckStateOf(root_), CHECK_PARTLY);
  SelectionStats stats;
  root_->GetStats(&stats);
  EXPECT_EQ(stats.files, 5u);
  EXPECT_EQ(stats.selectedFiles, 2u);
  // 10 bytes of abc.txt plus 30 of xabcx.txt.
  EXPECT_EQ(stats.selectedBytes, 40u);

  // Searching again changes nothing.
  Search(u"*abc*.*t*", root_, true);
  SelectionStats again;
  root_->GetStats(&again);
  // Equal counters show the found files stay ticked rather than being toggled off.
  EXPECT_EQ(again, stats);
}

TEST_F(SearchFilesTest, TypeCriterionOverTheTree) {
  Add(docs_, Rec{u"INDEX.HTML", ATTR_ARCHIVE, 0, 1});
  Add(docs_, Rec{u"index.html.bak", ATTR_ARCHIVE, 0, 1});
  SearchFields fields;
  fields.enabled = SEARCH_BY_TYPE;
  fields.typeExtensions = u".htm;.html";
  SearchCriteria criteria(fields);
  std::vector<CFileNode*> results;
  // INDEX.HTML matches despite its case; index.html.bak does not, its last extension being .bak.
  ASSERT_EQ(SearchFiles(root_, root_, criteria, &results, false), 1u);
  EXPECT_EQ(NameOfNode(results[0]), u"INDEX.HTML");
}

}  // namespace
