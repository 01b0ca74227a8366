/*
 * Checks every shipped translation against the English text table and tests the language-pack
 * loader. For each language code the parameterised test reads the main document and the supplement
 * with pugixml. It checks the root attributes against the language row, and checks that each id is
 * English, unique and in the right document. Each value must keep the English text's printf
 * conversions, line breaks, hyperlink markup and trailing extension list, and ParseLanguagePack
 * must then build the same map. Further tests cover precedence between the two documents, refusal
 * of broken or oversized input without side effects, installation with English fallback, and
 * choosing a language row from a language id.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "common/language_pack.h"
#include "common/texts.h"

namespace {

// A file that cannot be opened yields an empty string, which the caller reports through its ASSERT
// on empty bytes.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The printf conversions of a text, in order ("%%" included: it must stay too).
std::vector<std::string> Placeholders(const std::string& text) {
  // Takes flags, width, precision, a length modifier (I64 and I32 included) and a conversion
  // letter, so "%-5.2lf" is one match and "%%" is another; a percent sign before any other letter
  // is not matched.
  static const std::regex kConversion(R"(%[-+ #0]*[0-9*]*(\.[0-9*]+)?(hh|h|ll|l|I64|I32|z|j|t|L)?[diouxXeEfgGcspn%])");
  std::vector<std::string> found;
  // Matches are kept in order, so a translation that swaps two conversions fails even when it
  // holds the same set.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kConversion); it != std::sregex_iterator(); ++it) {
    found.push_back(it->str());
  }
  return found;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Searching again from the end of each match counts occurrences that do not overlap: "aaaa"
  // holds "aa" twice, not three times.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Texts the supplement holds: the ones added after the main document was made.
bool InSupplement(int id) { return (id >= 504 && id <= 507) || id >= 1500; }

class LanguageDocuments : public ::testing::TestWithParam<std::string> {};

TEST_P(LanguageDocuments, AreCompleteAndKeepWhatTheEnglishNeeds) {
  const std::string& code = GetParam();
  const lang::LanguageRow* row = lang::LanguageForCode(code);
  ASSERT_NE(row, nullptr);
  const std::string base = std::string(BRONTALIX_LANG_DIR) + "/" + code;
  // Each language has two files, CODE.text.xml for the main document and CODE.xml_text.xml for the
  // supplement.
  const std::string mainBytes = ReadFile(base + ".text.xml");
  const std::string supplementBytes = ReadFile(base + ".xml_text.xml");
  ASSERT_FALSE(mainBytes.empty()) << base << ".text.xml";
  ASSERT_FALSE(supplementBytes.empty()) << base << ".xml_text.xml";

  const auto& english = EnglishTexts();
  std::map<int, std::string> seen;
  // The same checks run over both documents, and seen gathers ids from both, so an id present in
  // each document is reported as appearing twice.
  for (const auto& [bytes, supplement] : {std::pair{&mainBytes, false}, std::pair{&supplementBytes, true}}) {
    SCOPED_TRACE(supplement ? "XML_TEXT" : "TEXT");
    pugi::xml_document doc;
    // Forces UTF-8 instead of letting pugixml detect the encoding.
    const auto parsed = doc.load_buffer(bytes->data(), bytes->size(), pugi::parse_default, pugi::encoding_utf8);
    ASSERT_TRUE(parsed) << parsed.description() << " at byte " << parsed.offset;
    const pugi::xml_node root = doc.document_element();
    ASSERT_STREQ(root.name(), "resource");
    EXPECT_STREQ(root.attribute("CompactMode").value(), "1");
    EXPECT_STREQ(root.attribute("Language").value(), row->nativeName);
    EXPECT_EQ(root.attribute("LANGID").as_int(), row->langId);

    for (const pugi::xml_node node : root.children()) {
      ASSERT_STREQ(node.name(), "string");
      // A missing or non-numeric id reads as -1, which matches no English id and so is reported
      // below.
      const int id = node.attribute("id").as_int(-1);
      const std::string value = node.attribute("value").value();
      // Exactly two attributes, id and value, so any extra attribute in a translation is flagged.
      EXPECT_EQ(std::distance(node.attributes_begin(), node.attributes_end()), 2) << id;
      EXPECT_EQ(InSupplement(id), supplement) << id << " is in the wrong document";
      EXPECT_TRUE(seen.emplace(id, value).second) << id << " appears twice";
      const auto en = english.find(id);
      if (en == english.end()) {
        ADD_FAILURE() << id << " is not a number of the English table";
        // With no English text to compare against, the content checks that follow are skipped for
        // this id.
        continue;
      }
      EXPECT_FALSE(value.empty()) << id;
      EXPECT_EQ(Placeholders(value), Placeholders(en->second)) << id << ": " << value;
      EXPECT_EQ(Count(value, "\n"), Count(en->second, "\n")) << id << ": " << value;
      for (const char* markup : {"<Hyperlink>", "</Hyperlink>"}) {
        EXPECT_EQ(Count(value, markup), Count(en->second, markup)) << id << ": " << value;
      }
      // A file-type description ends with its extensions, which stay as they are.
      const size_t open = en->second.rfind('(');
      // The check applies only when the English text ends in ')' and its last '(' is followed by
      // '.'; the tail from that '(' on must then appear unchanged in the translation.
      if (en->second.back() == ')' && open != std::string::npos && en->second[open + 1] == '.') {
        EXPECT_NE(value.find(en->second.substr(open)), std::string::npos) << id << ": " << value;
      }
    }
  }
  // Completeness: every English id must have turned up in one of the two documents.
  for (const auto& [id, text] : english) EXPECT_TRUE(seen.count(id)) << id << " is missing: " << text;

  // The loader reads them to the same table.
  std::map<int, std::string> loaded;
  std::string error;
  ASSERT_TRUE(lang::ParseLanguagePack(mainBytes, supplementBytes, &loaded, &error)) << error;
  // The loader must build the same id-to-value map as the walk above, reading the same ids from
  // both documents and decoding entities the same way.
  EXPECT_EQ(loaded, seen);
}

// The language code itself serves as the test name, so a failure names its language.
INSTANTIATE_TEST_SUITE_P(Translations, LanguageDocuments,
                         ::testing::Values("CN", "ZH", "DE", "ES", "FR", "IT", "NL", "PL", "PT", "TR"),
                         [](const auto& p) { return p.param; });

TEST(LanguagePack, SupplementAnswersFirstThenTheMainDocument) {
  const std::string main = R"(<?xml version="1.0" encoding="utf-8"?>
<resource CompactMode="1" Language="Test" LANGID="1031">
  <string id="314" value="Weiter"/>
  <string id="507" value="from the main document"/>
  <string id="217" value="one&#10;two &amp; &quot;three&quot; &lt;Hyperlink&gt;"/>
  <string id="315" value="first"/>
  <string id="315" value="second"/>
  <string id="012" value="not a plain number"/>
  <string id="abc" value="no number"/>
  <string id="316"/>
  <menu id="1"><menuitem caption="x" id="2"/></menu>
</resource>)";
  const std::string supplement = R"(<resource CompactMode="1" Language="Test" LANGID="1031">
  <string id="507" value="Wiederherstellen"/>
  <string id="1502" value="Rohdateien"/>
</resource>)";
  std::map<int, std::string> texts;
  std::string error;
  ASSERT_TRUE(lang::ParseLanguagePack(main, supplement, &texts, &error)) << error;
  // The expected map spells out the loader's rules: a supplement id replaces the main one (507),
  // the first of two equal ids wins (315), ids that are not plain decimal ("012", "abc") and
  // strings without a value (316) are dropped, other elements are ignored, and entities such as
  // &#10; are decoded.
  const std::map<int, std::string> expected = {
      {217, "one\ntwo & \"three\" <Hyperlink>"},
      {314, "Weiter"},
      {315, "first"},
      {507, "Wiederherstellen"},
      {1502, "Rohdateien"},
  };
  EXPECT_EQ(texts, expected);
}

struct BrokenCase {
  const char* name;
  const char* main;
  const char* supplement;
};

class LanguagePackRefuses : public ::testing::TestWithParam<BrokenCase> {};

// A refused parse must leave the output map as it was, and a refused install must leave the
// installed translation in place.
TEST_P(LanguagePackRefuses, ABrokenDocumentAndChangesNothing) {
  SetTranslation({{314, "Installed"}});
  std::map<int, std::string> texts = {{1, "kept"}};
  std::string error;
  EXPECT_FALSE(lang::ParseLanguagePack(GetParam().main, GetParam().supplement, &texts, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(texts, (std::map<int, std::string>{{1, "kept"}}));
  error.clear();
  EXPECT_FALSE(lang::InstallLanguagePack(GetParam().main, GetParam().supplement, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(LoadText(314), "Installed");
  SetTranslation({});
}

// The smallest valid document, used as the other half of each broken pair so that only one
// document is at fault.
constexpr char kGood[] =
    R"(<resource CompactMode="1" Language="X" LANGID="1031"><string id="314" value="Y"/></resource>)";

// Cases cover an unclosed root, an unquoted attribute, an empty document, plain words, a root
// other than resource (the name is case-sensitive, as "Resource" shows) and two roots.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguagePackRefuses,
    ::testing::Values(BrokenCase{"MainNotClosed", R"(<resource><string id="314" value="Y"/>)", kGood},
                      BrokenCase{"SupplementBadAttribute", kGood, R"(<resource><string id=314/></resource>)"},
                      BrokenCase{"MainEmpty", "", kGood}, BrokenCase{"SupplementNotXml", kGood, "just words"},
                      BrokenCase{"MainOtherRoot", R"(<strings><string id="314" value="Y"/></strings>)", kGood},
                      BrokenCase{"SupplementOtherRoot", kGood, "<Resource/>"},
                      BrokenCase{"TwoRoots", "<resource/><resource/>", kGood}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LanguagePack, RefusesADocumentFarLargerThanAnyTranslation) {
  // 5 << 20 spaces make a well-formed document of just over 5 MiB, so the refusal comes from its
  // size alone.
  const std::string padded = std::string("<resource>") + std::string(5u << 20, ' ') + "</resource>";
  std::string error;
  EXPECT_FALSE(lang::ParseLanguagePack(padded, kGood, nullptr, &error));
  EXPECT_FALSE(error.empty());
  // A null output map is accepted, so the call can serve only to check a pair of documents.
  EXPECT_TRUE(lang::ParseLanguagePack(kGood, kGood, nullptr, &error)) << error;
}

TEST(LanguagePack, InstalledTextsAnswerAndEnglishFillsTheRest) {
  const std::string main =
      R"(<resource CompactMode="1" Language="Polski" LANGID="1045"><string id="314" value="Dalej"/></resource>)";
  std::string error;
  // An empty resource is a valid supplement; 315 is absent from the pack and so falls back to the
  // English "Back".
  ASSERT_TRUE(lang::InstallLanguagePack(main, "<resource/>", &error)) << error;
  EXPECT_EQ(LoadText(314), "Dalej");
  EXPECT_EQ(LoadText(315), "Back");
  SetTranslation({});
}

// langId is the requested id; code, loaded and resourceId are the expected row's code, its own
// language id and its resource number.
struct LangIdCase {
  const char* name;
  uint16_t langId;
  const char* code;
  uint16_t loaded;
  int resourceId;
};

class LanguageChoice : public ::testing::TestWithParam<LangIdCase> {};

TEST_P(LanguageChoice, PicksTheRow) {
  const lang::LanguageRow& row = lang::LanguageForLangId(GetParam().langId);
  EXPECT_STREQ(row.code, GetParam().code);
  EXPECT_EQ(row.langId, GetParam().loaded);
  EXPECT_EQ(row.resourceId, GetParam().resourceId);
}

// An exact id picks its row, and other variants of a supported language fall to that language's
// row (Hong Kong to ZH, Swiss German to DE). A bare primary-language id such as 21 also finds its
// row, while languages without a row, and 0, fall back to EN with 1033 and resource 0.
INSTANTIATE_TEST_SUITE_P(Cases, LanguageChoice,
                         ::testing::Values(LangIdCase{"ChineseTaiwan", 0x0404, "ZH", 1028, 150},
                                           LangIdCase{"ChinesePrc", 0x0804, "CN", 2052, 146},
                                           LangIdCase{"ChineseHongKong", 0x0C04, "ZH", 1028, 150},
                                           LangIdCase{"Japanese", 0x0411, "EN", 1033, 0},
                                           LangIdCase{"Hungarian", 0x040E, "EN", 1033, 0},
                                           LangIdCase{"PolishChosenByPrimaryLanguage", 21, "PL", 1045, 164},
                                           LangIdCase{"Polish", 0x0415, "PL", 1045, 164},
                                           LangIdCase{"GermanSwitzerland", 0x0807, "DE", 1031, 147},
                                           LangIdCase{"PortuguesePortugal", 0x0816, "PT", 1046, 154},
                                           LangIdCase{"SpanishModernSort", 0x0C0A, "ES", 1034, 148},
                                           LangIdCase{"Turkish", 0x041F, "TR", 1055, 155},
                                           LangIdCase{"EnglishUk", 0x0809, "EN", 1033, 0},
                                           LangIdCase{"Zero", 0, "EN", 1033, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
