// The texts of the desktop program's own windows, menus and dialogs that
// have no number: each language has a document ":/lang/XX.ui.xml" of
// <string key="English text" value="translation"/> entries, loaded together
// with the numbered texts. A text missing from it shows in English.
#pragma once

#include <QString>

#include <string_view>

namespace ui {

// The text in the language in force; `english` is the key and the English
// text. Write every key as a plain literal, UiText("Find Next"): the
// translation test finds the keys in the sources that way.
QString UiText(const char* english);

// Formats a text whose English key holds printf-style "%s" and "%d" fields
// (the same fields, in the same order, in every translation), with each %s
// taking the next QString argument and each %d the next number.
QString UiFormat(const char* english, std::initializer_list<QString> args);

// Installs the ui document of a language (its bytes); empty clears it back
// to English. False with the texts cleared when the document is not
// well-formed; the error names the first fault.
bool InstallUiTexts(std::string_view document, std::string* error);

}  // namespace ui
