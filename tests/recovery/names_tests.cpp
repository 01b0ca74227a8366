// Target names: names from the disk made safe, collisions numbered, nothing
// written over, nothing created outside the destination.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/format.h"
#include "common/text.h"
#include "recovery/save_tree.h"
#include "platform/file_output.h"
#include "recovery/target_names.h"
#include "recovery_test_util.h"
#include "support/test_support.h"

using rectest::Exists;
using rectest::Tree;

namespace {

TEST(TargetNames, MakeSafeName) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  const Case cases[] = {
      {u"a.txt", "a.txt"},
      {u"", "_"},
      {u".", "_"},
      {u"..", "__"},
      // Windows would drop the trailing dots and open the folder itself.
      {u"...", platform::HostHasWindowsNames() ? "___" : "..."},
      {u"../../etc/passwd", ".._.._etc_passwd"},
      {u"a/b", "a_b"},
      {std::u16string(u"x\0y", 3), "x_y"},
      {std::u16string(u"name.txt\0", 9), "name.txt"},
      {u"caf\u00e9", "caf\xc3\xa9"},
      {u"bad\xd800surrogate", "bad\xef\xbf\xbdsurrogate"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeSafeName(c.in), c.out) << text::ToUtf8(c.in);
}

TEST(TargetNames, MakeWindowsSafeName) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"report.docx", "report.docx"},
      {"CON", "_CON"},
      {"aux.txt", "_aux.txt"},
      {"Nul.tar.gz", "_Nul.tar.gz"},
      {"com1", "_com1"},
      {"LPT9.log", "_LPT9.log"},
      {"con .txt", "_con .txt"},  // Windows ignores the blanks before the dot
      {"conin$", "_conin$"},
      // Only the whole part before the first dot is a device name.
      {"console.txt", "console.txt"},
      {"com10", "com10"},
      {"com0", "com0"},
      {"xaux.txt", "xaux.txt"},
      {"name.", "name_"},
      {"name. . ", "name____"},
      {"a:b*c?d\"e<f>g|h\\i", "a_b_c_d_e_f_g_h_i"},
      {std::string("tab\there\x1f", 9), "tab_here_"},
      {"caf\xc3\xa9 ", "caf\xc3\xa9_"},
      {"a.b.c", "a.b.c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeWindowsSafeName(c.in), c.out) << c.in;
    // Safe names stay as they are.
    EXPECT_EQ(MakeWindowsSafeName(c.out), c.out) << c.out;
  }
}

TEST(TargetNames, MakeSafeNameFollowsTheHostsRules) {
  const bool windows = platform::HostHasWindowsNames();
  EXPECT_EQ(MakeSafeName(u"aux.txt"), windows ? "_aux.txt" : "aux.txt");
  EXPECT_EQ(MakeSafeName(u"what?.txt"), windows ? "what_.txt" : "what?.txt");
  // A cut that ends on a dot leaves no trailing dot on Windows.
  const std::u16string longExtension = u"abcd.e" + std::u16string(40, u'x');
  EXPECT_EQ(MakeSafeName(longExtension, 5), windows ? "abcd_" : "abcd.");
}

// Names are cut only past the limit they are given, never inside a UTF-8
// sequence (two-, three- and four-byte characters), keeping a short
// extension whole.
TEST(TargetNames, LongNamesAreCutAtCharactersAndKeepTheirExtension) {
  struct Case {
    std::u16string unit;  // one character
    size_t limit;
  };
  for (const Case& c : {Case{u"\u00e9", 255}, Case{u"\u4e2d", 255}, Case{u"\U0001F600", 255}, Case{u"\u00e9", 100},
                        Case{u"\u4e2d", 101}, Case{u"\U0001F600", 102}}) {
    std::u16string longName;
    for (int i = 0; i < 200; ++i) longName += c.unit;
    SCOPED_TRACE(text::ToUtf8(c.unit) + " limit " + std::to_string(c.limit));
    const std::string safe = MakeSafeName(longName + u".jpeg", c.limit);
    EXPECT_LE(safe.size(), c.limit);
    // No more than one character short of the limit.
    EXPECT_GT(safe.size() + text::ToUtf8(c.unit).size(), c.limit);
    EXPECT_EQ(safe.substr(safe.size() - 5), ".jpeg");
    EXPECT_EQ(text::ToUtf16(safe).find(u'\ufffd'), std::u16string::npos);  // no character split
  }
  // A name within the limit is left whole.
  const std::u16string full(255, u'n');
  EXPECT_EQ(MakeSafeName(full), std::string(255, 'n'));
}

// A name as long as the destination takes is saved whole; a taken one loses
// only the four bytes its number needs, and never half a character.
TEST(TargetNames, NamesAtTheDestinationsLimitAreCutOnlyForTheirNumber) {
  testsupport::TempDir tmp;
  const size_t limit = MaxNameBytesIn(tmp.path());
  ASSERT_GE(limit, 255u) << "the temporary folder's file system takes shorter names";
  std::u16string name(251, u'a');
  name += u".txt";
  std::string out;
  ASSERT_TRUE(CreateTargetFile(&out, tmp.path(), tmp.path(), name, limit));
  EXPECT_EQ(out, tmp.File(std::string(251, 'a') + ".txt"));
  ASSERT_TRUE(CreateTargetFile(&out, tmp.path(), tmp.path(), name, limit));
  EXPECT_EQ(out, tmp.File(std::string(247, 'a') + "_000.txt"));

  // 127 two-byte characters and one more byte: 255 bytes, no extension.
  std::u16string wide(127, u'\u00e9');
  wide += u"z";
  ASSERT_TRUE(CreateTargetFile(&out, tmp.path(), tmp.path(), wide, limit));
  ASSERT_TRUE(CreateTargetFile(&out, tmp.path(), tmp.path(), wide, limit));
  const std::string numbered = out.substr(tmp.path().size() + 1);
  EXPECT_LE(numbered.size(), 255u);
  EXPECT_EQ(numbered.substr(numbered.size() - 4), "_000");
  EXPECT_EQ(text::ToUtf16(numbered).find(u'\ufffd'), std::u16string::npos);
  EXPECT_EQ(numbered.size(), 250u + 4u);  // 125 whole characters before the number

  // The same for a folder.
  std::string folder = tmp.File(std::string(255, 'd'));
  ASSERT_TRUE(platform::CreateFolder(folder));
  ASSERT_TRUE(MakeNumberedFolder(&folder, nullptr, limit));
  EXPECT_EQ(folder, tmp.File(std::string(251, 'd') + "_000"));
}

TEST(TargetNames, CollisionsAreNumbered) {
  testsupport::TempDir tmp;
  struct Case {
    std::u16string name;
    std::vector<std::string> expected;  // successive targets
  };
  const Case cases[] = {
      {u"a.txt", {"a.txt", "a_000.txt", "a_001.txt"}},
      {u"readme", {"readme", "readme_000", "readme_001"}},
      {u"arch.tar.gz", {"arch.tar.gz", "arch.tar_000.gz"}},
  };
  for (const Case& c : cases) {
    for (const std::string& want : c.expected) {
      std::string out;
      ASSERT_TRUE(CreateTargetFile(&out, tmp.path(), tmp.path(), c.name));
      EXPECT_EQ(out, tmp.File(want));
      testsupport::WriteFile(out, {1, 2, 3});
    }
  }
  // Nothing was written over.
  EXPECT_EQ(testsupport::ReadFile(tmp.File("a.txt")).size(), 3u);
}

TEST(TargetNames, AllThousandNumbersTakenFailsWithoutWritingOver) {
  testsupport::TempDir tmp;
  testsupport::WriteFile(tmp.File("a.txt"), {7});
  for (int i = 0; i < 1000; ++i) testsupport::WriteFile(tmp.File(StrPrintf("a_%03d.txt", i)), {7});
  std::string out;
  EXPECT_FALSE(CreateTargetFile(&out, tmp.path(), tmp.path(), u"a.txt"));
  EXPECT_FALSE(Exists(tmp.File("a_1000.txt")));
  EXPECT_EQ(testsupport::ReadFile(tmp.File("a_999.txt")), std::vector<uint8_t>{7});
}

TEST(TargetNames, LinkInTheWayIsNotFollowed) {
  testsupport::TempDir tmp;
  std::filesystem::create_directory(tmp.File("dest"));
  std::error_code ec;
  std::filesystem::create_symlink(tmp.File("victim"), tmp.File("dest/a.txt"), ec);  // dangling
  // mingw's std::filesystem makes no links; under Wine the shell's link is
  // one the Windows program meets as the system's.
  if (ec && testsupport::RunCommand("ln -s " + testsupport::ShellQuote(tmp.File("victim")) + " " +
                                    testsupport::ShellQuote(tmp.File("dest/a.txt"))) != 0)
    GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
  std::string out;
  ASSERT_TRUE(CreateTargetFile(&out, tmp.File("dest"), tmp.File("dest"), u"a.txt"));
  EXPECT_EQ(out, tmp.File("dest/a_000.txt"));
  EXPECT_FALSE(Exists(tmp.File("victim")));
}

TEST(TargetNames, MissingFolderFallsBackToBaseFolder) {
  testsupport::TempDir tmp;
  std::string out;
  ASSERT_TRUE(CreateTargetFile(&out, tmp.path(), tmp.File("missing"), u"f.bin"));
  EXPECT_EQ(out, tmp.File("f.bin"));
  ASSERT_TRUE(CreateTargetFile(&out, tmp.path(), tmp.File("missing"), u"f.bin"));
  EXPECT_EQ(out, tmp.File("f_000.bin"));
}

TEST(TargetNames, NumberedFolder) {
  testsupport::TempDir tmp;
  std::string path = tmp.File("d");
  std::filesystem::create_directory(path);
  ASSERT_TRUE(MakeNumberedFolder(&path));
  EXPECT_EQ(path, tmp.File("d_000"));
  std::string missingParent = tmp.File("nope/d");
  EXPECT_FALSE(MakeNumberedFolder(&missingParent));
}

// Every path the save creates stays inside the destination, whatever the
// names on the disk say.
TEST(TargetNames, HostileNamesStayInsideDestination) {
  testsupport::TempDir tmp;
  const std::string dest = tmp.File("dest");
  std::filesystem::create_directory(dest);
  auto dev = rectest::PatternDevice(64);
  Tree tree(0, 1, u"..");
  CFileNode* up = tree.Folder(nullptr, u"..");
  tree.File(up, u"../inner", 10, {{0, 1}});
  CFileNode* slash = tree.Folder(nullptr, u"/");
  tree.File(slash, u"..", 10, {{0, 1}});
  const std::u16string names[] = {
      u"..", u".", u"", u"../../escape", u"a/b", std::u16string(u"n\0ul", 4), std::u16string(400, u'x')};
  for (const auto& n : names) tree.File(nullptr, n, 10, {{0, 1}});

  std::string partition;
  int result = -1;
  ASSERT_TRUE(SavePartitionTree(nullptr, dev.get(), tree.root(), dest, &partition, &result));
  EXPECT_EQ(result, SAVE_OK);
  EXPECT_EQ(partition, dest + "/__");

  // Only the destination is in the temporary folder, and every file below
  // it was saved (7 + 2 files).
  size_t top = 0;
  for (auto& e : std::filesystem::directory_iterator(tmp.path())) {
    (void)e;
    ++top;
  }
  EXPECT_EQ(top, 1u);
  size_t files = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(dest)) {
    EXPECT_FALSE(e.is_symlink());
    if (e.is_regular_file()) {
      ++files;
      EXPECT_EQ(e.file_size(), 10u) << e.path();
    }
  }
  EXPECT_EQ(files, 9u);
  EXPECT_TRUE(Exists(partition + "/__/.._inner"));
  EXPECT_TRUE(Exists(partition + "/_/__"));
}

}  // namespace
