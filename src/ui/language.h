// The user-interface language: the translation documents carried as Qt
// resources (":/lang/XX.text.xml" and ":/lang/XX.xml_text.xml"), the user's
// choice kept as "nSelectLang" in the per-user settings, the system language
// on first start, and the language menu.
#pragma once

#include <QString>

#include <cstdint>

#include "common/language_pack.h"

class QLocale;
class QMenu;
class QWidget;

namespace ui {

// The LANGID of a locale: the primary language's id with, for Chinese,
// PRC (simplified) or Taiwan (traditional) as the sub-language. A language
// this program does not know gives its own id all the same where one exists
// (the language table then answers English); an unknown one gives English.
uint16_t LangIdOfLocale(const QLocale& locale);

// Installs the texts of a row of the language table: English empties the
// translation; any other reads the row's two documents from the resources.
// False, with the language in force kept, when a document is missing or not
// well-formed.
bool LoadLanguagePack(const lang::LanguageRow& row);

// Applies a language: the row of the table for the LANGID, or with 0 the
// stored choice ("nSelectLang", by default the system's language). False
// when its texts could not be installed.
bool SelectLanguage(uint16_t langId);

// The two-letter code of the language in force ("EN", "PL").
QString CurrentLanguageCode();

// The language menu: each entry's data is the id it passes to SelectLanguage.
QMenu* BuildLanguageMenu(QWidget* parent);

// Shows the language menu below the anchor. 1 when a language was chosen,
// applied and stored as "nSelectLang"; 0 when it could not be applied (the
// caller says "Set locale failed."); 3 when nothing was chosen.
int ChooseLanguage(QWidget* anchor, QWidget* owner);

// The settings key of the chosen language.
inline constexpr const char* kSelectLangKey = "nSelectLang";

}  // namespace ui
