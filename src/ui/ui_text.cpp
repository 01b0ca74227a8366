/*
 * Keeps one process-wide table mapping English keys to translations. InstallUiTexts fills it from
 * an XML document of string elements, and UiText reads it, falling back to the key itself as
 * UTF-8. UiFormat looks up the pattern, then replaces its %s and %d fields in order with the given
 * strings and turns %% into %.
 */
#include "ui/ui_text.h"

#include <pugixml.hpp>

#include <string>
#include <unordered_map>

namespace ui {
namespace {

std::unordered_map<std::string, QString>& Table() {
  // A function-local static, so the table exists on first use whatever the order of static
  // initialisation.
  static std::unordered_map<std::string, QString> table;
  return table;
}

}  // namespace

QString UiText(const char* english) {
  const auto& table = Table();
  if (!table.empty()) {
    const auto it = table.find(english);
    if (it != table.end()) return it->second;
  }
  return QString::fromUtf8(english);
}

QString UiFormat(const char* english, std::initializer_list<QString> args) {
  const QString pattern = UiText(english);
  QString out;
  out.reserve(pattern.size() + 32);
  auto next = args.begin();
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    if (c == '%' && i + 1 < pattern.size()) {
      const QChar f = pattern[i + 1];
      // Both %s and %d take the next string unchanged; a field beyond the last argument produces
      // nothing, and a lone % at the end is copied.
      if (f == 's' || f == 'd') {
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
      if (f == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

bool InstallUiTexts(std::string_view document, std::string* error) {
  auto& table = Table();
  // The table is cleared first and again on a bad entry, so a failed install leaves English rather
  // than a mix of languages.
  table.clear();
  if (document.empty()) return true;
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(document.data(), document.size());
  if (!parsed) {
    if (error) *error = std::string("not well-formed: ") + parsed.description();
    return false;
  }
  for (pugi::xml_node s : doc.document_element().children("string")) {
    const pugi::xml_attribute key = s.attribute("key");
    const pugi::xml_attribute value = s.attribute("value");
    if (!key || !value) {
      if (error) *error = "a string without key or value";
      table.clear();
      return false;
    }
    // A repeated key keeps its last value.
    table[key.value()] = QString::fromUtf8(value.value());
  }
  return true;
}

}  // namespace ui
