#include "common/language_pack.h"

#include <pugixml.hpp>

#include <array>
#include <charconv>

#include "common/texts.h"

namespace lang {

namespace {

constexpr uint16_t kPrimaryChinese = 4;
constexpr uint16_t kSubChineseSimplified = 2;

// A whole language fits in a few dozen kilobytes; the parser's memory grows
// with its input, so anything far larger is refused before it is parsed.
constexpr size_t kMaxDocumentBytes = 4u << 20;

// English first: it is also the answer for every language without a row.
constexpr std::array<LanguageRow, 11> kLanguages = {{
    {1033, "english", 0, "EN", "English"},
    {2052, "chs", 146, "CN", "简体中文"},
    {1028, "cht", 150, "ZH", "繁體中文"},
    {1031, "german", 147, "DE", "Deutsch"},
    {1034, "spanish", 148, "ES", "Español"},
    {1036, "french", 149, "FR", "Français"},
    {1040, "italian", 151, "IT", "Italiano"},
    {1043, "dutch", 153, "NL", "Nederlands"},
    {1045, "polish", 164, "PL", "Polski"},
    {1046, "portuguese", 154, "PT", "Português"},
    {1055, "turkey", 155, "TR", "Türkçe"},
}};

// An id as the documents write it: a plain decimal number, nothing around it.
// A lookup by number matches the attribute's text exactly, so "012" or "+12"
// never answers for 12.
bool ParseId(const char* text, int* id) {
  const std::string_view s(text);
  if (s.empty() || s.size() > 9 || (s.size() > 1 && s[0] == '0')) return false;
  int value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || value < 0) return false;
  *id = value;
  return true;
}

bool LoadDocument(std::string_view bytes, const char* name, pugi::xml_document* doc, std::string* error) {
  if (bytes.size() > kMaxDocumentBytes) {
    if (error) *error = std::string("The ") + name + " document is too large to be a translation.";
    return false;
  }
  // Line breaks inside a value are written as "&#10;": a character reference
  // survives attribute normalisation, while a raw newline would become a space.
  const pugi::xml_parse_result parsed =
      doc->load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    if (error) {
      *error = std::string("The ") + name + " document is not well-formed XML (" + parsed.description() + " at byte " +
               std::to_string(parsed.offset) + ").";
    }
    return false;
  }
  // The parser takes several top-level elements as they come; a document
  // has exactly one.
  size_t elements = 0;
  for (const pugi::xml_node node : doc->children()) {
    if (node.type() == pugi::node_element) ++elements;
  }
  if (elements != 1) {
    if (error) *error = std::string("The ") + name + " document does not have exactly one root element.";
    return false;
  }
  if (std::string_view(doc->document_element().name()) != "resource") {
    if (error) *error = std::string("The ") + name + " document has no resource root element.";
    return false;
  }
  return true;
}

// Adds the strings of one document that `texts` does not hold yet, so the
// document read first answers first, and within a document the first element
// of a number counts.
void Collect(const pugi::xml_document& doc, std::map<int, std::string>* texts) {
  for (const pugi::xml_node node : doc.document_element().children("string")) {
    int id = 0;
    if (!ParseId(node.attribute("id").value(), &id)) continue;
    const pugi::xml_attribute value = node.attribute("value");
    if (!value) continue;
    texts->emplace(id, value.value());
  }
}

}  // namespace

std::span<const LanguageRow> LanguageTable() { return kLanguages; }

const LanguageRow& LanguageForLangId(uint16_t langId) {
  const uint16_t primary = langId & 0x3FF;
  const uint16_t sub = langId >> 10;
  if (primary == kPrimaryChinese) {
    return *LanguageForCode(sub == kSubChineseSimplified ? "CN" : "ZH");
  }
  for (const LanguageRow& row : LanguageTable()) {
    if (primary == (row.langId & 0x3FF)) return row;
  }
  return kLanguages[0];
}

const LanguageRow* LanguageForCode(std::string_view code) {
  for (const LanguageRow& row : LanguageTable()) {
    if (code == row.code) return &row;
  }
  return nullptr;
}

bool ParseLanguagePack(std::string_view textDocument, std::string_view xmlTextDocument,
                       std::map<int, std::string>* texts, std::string* error) {
  pugi::xml_document main;
  pugi::xml_document supplement;
  if (!LoadDocument(textDocument, "TEXT", &main, error)) return false;
  if (!LoadDocument(xmlTextDocument, "XML_TEXT", &supplement, error)) return false;
  std::map<int, std::string> table;
  Collect(supplement, &table);
  Collect(main, &table);
  if (texts) *texts = std::move(table);
  return true;
}

bool InstallLanguagePack(std::string_view textDocument, std::string_view xmlTextDocument, std::string* error) {
  std::map<int, std::string> table;
  if (!ParseLanguagePack(textDocument, xmlTextDocument, &table, error)) return false;
  SetTranslation(std::move(table));
  return true;
}

}  // namespace lang
