#include <gtest/gtest.h>

#include "common/language_pack.h"
#include "common/texts.h"

namespace {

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
  const std::string supplement =
      R"(<resource CompactMode="1" Language="Test" LANGID="1031">
  <string id="507" value="Wiederherstellen"/>
  <string id="1502" value="Rohdateien"/>
</resource>)";
  std::map<int, std::string> texts;
  std::string error;
  ASSERT_TRUE(lang::ParseLanguagePack(main, supplement, &texts, &error)) << error;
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

constexpr char kGood[] =
    R"(<resource CompactMode="1" Language="X" LANGID="1031"><string id="314" value="Y"/></resource>)";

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
  const std::string padded = std::string("<resource>") + std::string(5u << 20, ' ') + "</resource>";
  std::string error;
  EXPECT_FALSE(lang::ParseLanguagePack(padded, kGood, nullptr, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(lang::ParseLanguagePack(kGood, kGood, nullptr, &error)) << error;
}

TEST(LanguagePack, InstalledTextsAnswerAndEnglishFillsTheRest) {
  const std::string main =
      R"(<resource CompactMode="1" Language="Polski" LANGID="1045"><string id="314" value="Dalej"/></resource>)";
  std::string error;
  ASSERT_TRUE(lang::InstallLanguagePack(main, "<resource/>", &error)) << error;
  EXPECT_EQ(LoadText(314), "Dalej");
  EXPECT_EQ(LoadText(315), "Back");
  SetTranslation({});
}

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
