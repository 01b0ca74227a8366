// Numbered user-interface texts.
//
// Texts are addressed by number. A translation, when one is installed, is
// asked first; the built-in English table answers otherwise.
#pragma once

#include <map>
#include <string>

// The text with that number in the current language (UTF-8); an empty string
// for a number that neither the translation nor the English table knows.
std::string LoadText(int id);

// Installs a translation (number -> UTF-8 text); an empty map removes it.
void SetTranslation(std::map<int, std::string> table);

// The built-in English table.
const std::map<int, std::string>& EnglishTexts();
