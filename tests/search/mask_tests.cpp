/*
 * Tests FileMask for names and types, the expression text NameMaskExpression builds, and
 * SearchCriteria as MatchesCriteria applies it to one node. The parameterised suites take rows of
 * mask text, case flag and name. Each row builds its mask with FileMask::ForName or ForType,
 * asserts that it is valid, and compares Matches with the expected answer, printing the row
 * through the operator<< overloads on failure. The criteria tests fill SearchFields, in which the
 * type, size, date and other groups count only when their bit is set in enabled, while the name
 * text always applies. They build timed records with TimedFile.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "common/text.h"
#include "search/file_mask.h"
#include "search/search_files.h"
#include "tree_builder.h"

namespace {

using searchtest::MakeRecord;
using searchtest::Rec;

// One row of the name-mask suites: the mask text, whether case counts, the name tried and the
// expected answer.
struct NameCase {
  const char16_t* text;
  bool caseSensitive;
  const char16_t* name;
  bool matches;
};

// Prints a row in UTF-8 as the mask, a case marker when set, and the name, both for gtest's
// parameter output and after each expectation.
std::ostream& operator<<(std::ostream& os, const NameCase& c) {
  return os << "mask '" << text::ToUtf8(c.text) << "'" << (c.caseSensitive ? " (case)" : "") << " on '"
            << text::ToUtf8(c.name) << "'";
}

class NameMaskTest : public testing::TestWithParam<NameCase> {};

// Without a third argument ForName gives the part-of-name matching the rows below expect; the
// whole-word suite passes true.
TEST_P(NameMaskTest, MatchesWholeName) {
  const NameCase& c = GetParam();
  FileMask mask = FileMask::ForName(c.text, c.caseSensitive);
  ASSERT_TRUE(mask.IsValid()) << c;
  EXPECT_EQ(mask.Matches(std::u16string_view(c.name)), c.matches) << c;
}

// "a?" and "*a?" both match the one-letter name "a", so a question mark after a letter with no dot
// adds no required character. "*.?" keeps it, so "x.cc" fails for the extra character and "xc"
// fails for want of a dot.
INSTANTIATE_TEST_SUITE_P(Cases, NameMaskTest,
                         testing::Values(
                             // A plain word is a part of the name.
                             NameCase{u"abc", false, u"xabcx.txt", true}, NameCase{u"abc", false, u"abc", true},
                             NameCase{u"abc", false, u"ab.txt", false}, NameCase{u"abc", false, u"XABC.TXT", true},
                             // A trailing star anchors the start.
                             NameCase{u"abc*", false, u"abc.txt", true}, NameCase{u"abc*", false, u"xabc.txt", false},
                             // A leading question mark is exactly one character.
                             NameCase{u"?bc", false, u"abc.doc", true}, NameCase{u"?bc", false, u"bc.doc", false},
                             NameCase{u"?bc", false, u"aabc.doc", false},
                             // A letter then "?" (no star, no dot) is the letter anywhere.
                             NameCase{u"a?", false, u"bab", true}, NameCase{u"a?", false, u"a", true},
                             NameCase{u"a?", false, u"xyz", false},
                             // Star, dot, question mark keeps the "?": one character after the dot.
                             NameCase{u"*.?", false, u"x.c", true}, NameCase{u"*.?", false, u"x.cc", false},
                             NameCase{u"*.?", false, u"xc", false},
                             // Star, letter, question mark (no dot) is the letter anywhere too.
                             NameCase{u"*a?", false, u"cat.doc", true}, NameCase{u"*a?", false, u"a", true},
                             NameCase{u"*a?", false, u"xyz", false},
                             // Characters with a meaning in an expression are literal.
                             NameCase{u"a+b", false, u"a+b.txt", true}, NameCase{u"a+b", false, u"aab.txt", false},
                             NameCase{u"f(1)[2]{3}^$-.x*", false, u"f(1)[2]{3}^$-.xyz", true},
                             NameCase{u"f(1)[2]{3}^$-.x*", false, u"f1232-.xyz", false},
                             NameCase{u"a.c", false, u"abc", false},
                             // Wildcards never match the characters no name may hold.
                             NameCase{u"a*b", false, u"a?b", false},
                             // Case: ignored by default, beyond ASCII too; kept on request.
                             NameCase{u"\u00e4rger", false, u"\u00c4RGER.TXT", true},
                             NameCase{u"\u0444\u0430\u0439\u043b", false, u"\u0424\u0410\u0419\u041b.doc", true},
                             NameCase{u"\u00e4rger", true, u"\u00c4RGER.TXT", false},
                             NameCase{u"ABC", true, u"abc.txt", false}, NameCase{u"ABC", true, u"xABC.txt", true},
                             // "?" is one character even outside the 16-bit range.
                             NameCase{u"?.txt", false, u"\U0001F600.txt", true},
                             NameCase{u"a?c", false, u"a\U0001F600c", true},
                             // Such a character is itself, not one that shares its low bits.
                             NameCase{u"\U0001F600", false, u"\U0001F600.txt", true},
                             NameCase{u"\U0001F600", false, u"\uF600.txt", false},
                             NameCase{u"\U0001F600", false, u"\U0002F600.txt", false}));

// An any-run is a class that excludes slash, star, question mark, colon, quote, angle brackets and
// bar. One character is that class once, or else a surrogate pair when wchar_t is 16 bits wide, so
// a character above the 16-bit range counts as one.
TEST(NameMaskTest, ExpressionText) {
  const std::wstring any = L"[^/\\x2A\\x3F:\"<>|]*";
  const std::wstring one = sizeof(wchar_t) == 2
                               ? L"(?:[\\x{D800}-\\x{DBFF}][\\x{DC00}-\\x{DFFF}]|[^/\\x2A\\x3F:\"<>|]{1})"
                               : L"[^/\\x2A\\x3F:\"<>|]{1}";
  // Here "abc" gets any-runs on both sides, and "?bc" starts with exactly one character. In "*.?"
  // the dot is written \x2e. In "**?x?*" the stars merge and the question marks beside them are
  // dropped, and "+" becomes \x2B.
  EXPECT_EQ(NameMaskExpression(u"abc"), any + L"abc" + any);
  EXPECT_EQ(NameMaskExpression(u"?bc"), one + L"bc" + any);
  EXPECT_EQ(NameMaskExpression(u"*.?"), any + L"\\x2e" + one);
  EXPECT_EQ(NameMaskExpression(u"**?x?*"), any + L"x" + any);
  EXPECT_EQ(NameMaskExpression(u"a+b"), any + L"a\\x2Bb" + any);
}

// "Whole Word": the text stands in the name between non-word characters
// (or the name's ends); a text with a star is a whole-name mask either way.
class WholeWordMaskTest : public testing::TestWithParam<NameCase> {};

// The third argument, true, asks for whole-word matching.
TEST_P(WholeWordMaskTest, FindsTheTextAsAWord) {
  const NameCase& c = GetParam();
  FileMask mask = FileMask::ForName(c.text, c.caseSensitive, true);
  ASSERT_TRUE(mask.IsValid()) << c;
  EXPECT_EQ(mask.Matches(std::u16string_view(c.name)), c.matches) << c;
}

// REPORT_2.doc fails, so the underscore after the text counts as a word character. "a*" fails on
// "xa.txt" because a starred text matches the whole name from its start.
INSTANTIATE_TEST_SUITE_P(Cases, WholeWordMaskTest,
                         testing::Values(NameCase{u"report", false, u"report", true},
                                         NameCase{u"report", false, u"my report.doc", true},
                                         NameCase{u"report", false, u"REPORT_2.doc", false},
                                         NameCase{u"report", false, u"reports.txt", false},
                                         NameCase{u"report", false, u"myreport.txt", false},
                                         NameCase{u"report", true, u"Report.txt", false},
                                         // An edge that is no word character needs no boundary.
                                         NameCase{u".doc", false, u"a.doc", true},
                                         NameCase{u".doc", false, u"a.docx", false},
                                         NameCase{u"?bc", false, u"abc.txt", true},
                                         NameCase{u"?bc", false, u"abcd.txt", false},
                                         NameCase{u"\u00e4rger", false, u"\u00c4RGER.TXT", true},
                                         NameCase{u"\u00e4rger", false, u"\u00e4rgerlich.txt", false},
                                         NameCase{u"a*", false, u"abc.txt", true},
                                         NameCase{u"a*", false, u"xa.txt", false}));

// Row for the type suite: a semicolon-separated extension list, the name tried, and the expected
// answer.
struct TypeCase {
  const char16_t* extensions;
  const char16_t* name;
  bool matches;
};

std::ostream& operator<<(std::ostream& os, const TypeCase& c) {
  return os << "type '" << text::ToUtf8(c.extensions) << "' on '" << text::ToUtf8(c.name) << "'";
}

class TypeMaskTest : public testing::TestWithParam<TypeCase> {};

// The rows expect ForType to match a listed extension at the very end of the name, ignoring case,
// so A.HTML passes. "*" and an empty list both match every name, the empty name too.
TEST_P(TypeMaskTest, MatchesEndOfName) {
  const TypeCase& c = GetParam();
  FileMask mask = FileMask::ForType(c.extensions);
  ASSERT_TRUE(mask.IsValid()) << c;
  EXPECT_EQ(mask.Matches(std::u16string_view(c.name)), c.matches) << c;
}

// "a.html.bak" fails because .html is not at the end, and "ahtml" fails because the dot belongs to
// the extension.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypeMaskTest,
    testing::Values(TypeCase{u".htm;.html", u"A.HTML", true}, TypeCase{u".htm;.html", u"page.htm", true},
                    TypeCase{u".htm;.html", u"a.html.bak", false}, TypeCase{u".htm;.html", u"ahtml", false},
                    TypeCase{u"*", u"anything.at.all", true}, TypeCase{u"*", u"", true}, TypeCase{u"", u"noext", true},
                    // Characters with a meaning in an expression are literal.
                    TypeCase{u".c++", u"x.c++", true}, TypeCase{u".c++", u"x.cc", false},
                    // A stray separator does not make the type match everything.
                    TypeCase{u".htm;", u"a.txt", false}, TypeCase{u".htm;", u"a.htm", true}));

// A whole file-system record with a name, size and times.
CMyFileProperties* TimedFile(std::u16string_view name, uint64_t size, uint64_t modified, uint64_t created,
                             uint64_t accessed, uint32_t valid = FIELDS_FILE_SYSTEM) {
  // valid defaults to FIELDS_FILE_SYSTEM so size and times count; a test passes another mask to
  // clear one bit. Callers wrap the returned record in a unique_ptr.
  CMyFileProperties* p = MakeRecord(Rec{name, ATTR_ARCHIVE, 0, size, valid});
  p->SetModificationTime(modified);
  p->SetCreationTime(created);
  p->SetAccessTime(accessed);
  return p;
}

// Builds the criteria afresh from the fields and puts the record in a stack CFileNode for a single
// MatchesCriteria call.
bool Matches(const SearchFields& fields, IFileProperties* record) {
  SearchCriteria criteria(fields);
  CFileNode node(record);
  return MatchesCriteria(&node, criteria);
}

// Both bounds are inclusive, and a reversed pair is swapped, so either order accepts 100, 150 and
// 200 and rejects 99 and 201.
TEST(SearchCriteriaTest, DateRangeIsInclusiveAndSwappedWhenReversed) {
  for (bool reversed : {false, true}) {
    SearchFields fields;
    fields.enabled = SEARCH_BY_DATE;
    fields.dateFrom = reversed ? 200 : 100;
    fields.dateTo = reversed ? 100 : 200;
    for (auto [time, expected] :
         {std::pair<uint64_t, bool>{99, false}, {100, true}, {150, true}, {200, true}, {201, false}}) {
      std::unique_ptr<CMyFileProperties> rec(TimedFile(u"f.txt", 1, time, 0, 0));
      EXPECT_EQ(Matches(fields, rec.get()), expected) << "time " << time << (reversed ? " reversed" : "");
    }
  }
}

// The created time of 5 lies outside 100..200, so only the modified and accessed kinds match.
// After the valid fields become FIELDS_SIGNATURE, no kind matches.
TEST(SearchCriteriaTest, DateKindPicksTheTimeAndNeedsItsValidBit) {
  SearchFields fields;
  fields.enabled = SEARCH_BY_DATE;
  fields.dateFrom = 100;
  fields.dateTo = 200;
  std::unique_ptr<CMyFileProperties> rec(TimedFile(u"f.txt", 1, /*modified=*/150, /*created=*/5, /*accessed=*/150));
  fields.dateKind = SEARCH_DATE_MODIFIED;
  EXPECT_TRUE(Matches(fields, rec.get()));
  fields.dateKind = SEARCH_DATE_CREATED;
  EXPECT_FALSE(Matches(fields, rec.get()));
  fields.dateKind = SEARCH_DATE_ACCESSED;
  EXPECT_TRUE(Matches(fields, rec.get()));
  // Signature records have no times: a date criterion never finds them.
  rec->SetValidFields(FIELDS_SIGNATURE);
  for (int kind : {SEARCH_DATE_MODIFIED, SEARCH_DATE_CREATED, SEARCH_DATE_ACCESSED}) {
    fields.dateKind = kind;
    EXPECT_FALSE(Matches(fields, rec.get())) << kind;
  }
}

TEST(SearchCriteriaTest, SizeBoundsAreInclusive) {
  struct Case {
    int kind;
    uint64_t limit;
    uint64_t size;
    uint32_t valid;
    bool expected;
  };
  // At size 1024 both kinds pass with limit 1024. With the size bit cleared a record fails even
  // the bounds every size would meet: at least 0, and at most UINT64_MAX.
  const Case cases[] = {
      {SEARCH_SIZE_AT_MOST, 1024, 1024, FIELDS_FILE_SYSTEM, true},
      {SEARCH_SIZE_AT_MOST, 1024, 1025, FIELDS_FILE_SYSTEM, false},
      {SEARCH_SIZE_AT_LEAST, 1024, 1023, FIELDS_FILE_SYSTEM, false},
      {SEARCH_SIZE_AT_LEAST, 1024, 1024, FIELDS_FILE_SYSTEM, true},
      // "Smaller than 0 KB" finds only empty files ...
      {SEARCH_SIZE_AT_MOST, 0, 0, FIELDS_FILE_SYSTEM, true},
      {SEARCH_SIZE_AT_MOST, 0, 1, FIELDS_FILE_SYSTEM, false},
      // ... "Bigger than 0 KB" every file with a known size.
      {SEARCH_SIZE_AT_LEAST, 0, UINT64_MAX, FIELDS_FILE_SYSTEM, true},
      {SEARCH_SIZE_AT_LEAST, 0, 0, FIELDS_FILE_SYSTEM & ~FIELD_SIZE, false},
      {SEARCH_SIZE_AT_MOST, UINT64_MAX, 0, FIELDS_FILE_SYSTEM & ~FIELD_SIZE, false},
  };
  for (const Case& c : cases) {
    SearchFields fields;
    fields.enabled = SEARCH_BY_SIZE;
    fields.sizeKind = c.kind;
    fields.sizeLimit = c.limit;
    std::unique_ptr<CMyFileProperties> rec(TimedFile(u"f.txt", c.size, 0, 0, 0, c.valid));
    EXPECT_EQ(Matches(fields, rec.get()), c.expected)
        << "kind " << c.kind << " limit " << c.limit << " size " << c.size;
  }
}

TEST(SearchCriteriaTest, CriteriaCombineAndOnlyEnabledOnesCount) {
  std::unique_ptr<CMyFileProperties> rec(TimedFile(u"Report.HTML", 5000, 150, 0, 0));
  SearchFields fields;
  fields.nameText = u"rep";
  fields.typeExtensions = u".txt";
  fields.sizeKind = SEARCH_SIZE_AT_MOST;
  fields.sizeLimit = 10;
  EXPECT_TRUE(Matches(fields, rec.get()));  // type and size are off
  fields.enabled = SEARCH_BY_TYPE;
  EXPECT_FALSE(Matches(fields, rec.get()));
  fields.typeExtensions = u".htm;.html";
  EXPECT_TRUE(Matches(fields, rec.get()));
  fields.enabled |= SEARCH_BY_SIZE;
  EXPECT_FALSE(Matches(fields, rec.get()));
  fields.nameText = u"zzz";
  fields.enabled = 0;
  EXPECT_FALSE(Matches(fields, rec.get()));
}

// includeEncrypted counts only once SEARCH_BY_OTHER is enabled. Then 0 rejects the ATTR_ENCRYPTED
// record and still passes the plain one, and 1 passes both.
TEST(SearchCriteriaTest, EncryptedFilesLeftOutOnlyWhenAskedUnderOtherParameters) {
  std::unique_ptr<CMyFileProperties> secret(MakeRecord(Rec{u"secret.doc", ATTR_ENCRYPTED, 0, 10}));
  std::unique_ptr<CMyFileProperties> plain(MakeRecord(Rec{u"plain.doc", ATTR_ARCHIVE, 0, 10}));
  SearchFields fields;
  fields.includeEncrypted = 0;
  EXPECT_TRUE(Matches(fields, secret.get()));  // "other parameters" off: no effect
  fields.enabled = SEARCH_BY_OTHER;
  EXPECT_FALSE(Matches(fields, secret.get()));
  EXPECT_TRUE(Matches(fields, plain.get()));
  fields.includeEncrypted = 1;
  EXPECT_TRUE(Matches(fields, secret.get()));
}

TEST(SearchCriteriaTest, NameNeedsItsValidBit) {
  // The made-up root answers no valid fields: not even "*" finds it.
  std::unique_ptr<CMyFileProperties> root(MakeRecord(Rec{u"Root", ATTR_DIRECTORY, 0, 0, 0}));
  // Default fields still apply the name test, and a record with valid fields of 0 fails it.
  EXPECT_FALSE(Matches(SearchFields{}, root.get()));
}

// Colon, backslash, slash, quote, both angle brackets and bar each make the criteria invalid. An
// empty name text is valid and is stored as "*".
TEST(SearchCriteriaTest, RefusesNamesNoFileCanHold) {
  for (const char16_t* bad : {u"a:b", u"a\\b", u"a/b", u"a\"b", u"a<b", u"a>b", u"a|b"}) {
    SearchFields fields;
    fields.nameText = bad;
    SearchCriteria criteria(fields);
    EXPECT_FALSE(criteria.IsValid()) << text::ToUtf8(bad);
  }
  SearchFields empty;
  empty.nameText = u"";
  SearchCriteria criteria(empty);
  EXPECT_TRUE(criteria.IsValid());
  EXPECT_EQ(criteria.Fields().nameText, u"*");
}

// A 300-character name is cut to exactly kMaxSearchNameText. The list is built from nine-character
// items up to at least 600 characters, then cut to at most kMaxSearchTypeExtensions at a
// separator. Its last eight characters are therefore a whole ".ext1234".
TEST(SearchCriteriaTest, LongTextsAreCutToFit) {
  SearchFields fields;
  fields.nameText = std::u16string(300, u'a');
  std::u16string list;
  while (list.size() < 600) list += u".ext1234;";
  fields.typeExtensions = list;
  SearchCriteria criteria(fields);
  EXPECT_EQ(criteria.Fields().nameText.size(), kMaxSearchNameText);
  const std::u16string& kept = criteria.Fields().typeExtensions;
  EXPECT_LE(kept.size(), kMaxSearchTypeExtensions);
  // Cut at a separator: the last extension is whole.
  EXPECT_EQ(kept.substr(kept.size() - 8), u".ext1234");
}

}  // namespace
