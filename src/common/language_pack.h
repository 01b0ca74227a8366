// Languages of the user interface and their translation documents.
//
// Each translated language comes as two UTF-8 XML documents: the main "TEXT"
// document and the small "XML_TEXT" supplement that holds texts added later.
// Both have the root element `resource` (attributes CompactMode, Language,
// LANGID) with `string` children carrying `id` and `value`. A text is looked
// up in the supplement first and in the main document otherwise; numbers
// that neither holds are answered by the built-in English table (texts.h).
//
// No user-interface kit and no operating-system header here: the desktop
// program reads the documents from its resources and hands over their bytes.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace lang {

// One row of the language table.
struct LanguageRow {
  uint16_t langId;         // the Windows LANGID the row stands for (stored as the user's choice)
  const char* localeName;  // the runtime locale name of the row ("german")
  int resourceId;          // the id its two documents carry as resources; 0 for the built-in English
  const char* code;        // two letters, also the documents' file names ("DE" -> DE.text.xml)
  const char* nativeName;  // the language's own name, the documents' `Language` attribute
};

// Every row, English first, then the translated languages in the order of
// their primary language.
std::span<const LanguageRow> LanguageTable();

// The row for a LANGID: chosen by the primary language (the low 10 bits);
// for Chinese the sub-language tells simplified (PRC, sub-language 2) from
// traditional (every other). Any language without a translation -> English.
const LanguageRow& LanguageForLangId(uint16_t langId);

// The row with that code ("PL"), or null.
const LanguageRow* LanguageForCode(std::string_view code);

// Parses a "TEXT" document and its "XML_TEXT" supplement into the number ->
// text table that SetTranslation takes. Within one document the first
// `string` of a number counts; a `string` whose id is not a plain decimal
// number or that has no `value` answers nothing. Returns false, with a
// sentence the caller can show in *error and *texts untouched, when either
// document is not well-formed XML, its root element is not a single
// `resource`, or it is larger (4 MiB) than any translation can be.
bool ParseLanguagePack(std::string_view textDocument, std::string_view xmlTextDocument,
                       std::map<int, std::string>* texts, std::string* error);

// ParseLanguagePack, then SetTranslation with the result. On failure the
// language in force stays.
bool InstallLanguagePack(std::string_view textDocument, std::string_view xmlTextDocument, std::string* error);

}  // namespace lang
