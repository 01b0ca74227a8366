// The texts of the program's own windows: every key the sources use is
// translated in every language, with the same printf fields in the same
// order, and the translations are installed with the language.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <pugixml.hpp>

#include <map>
#include <set>
#include <string>

#include "common/language_pack.h"
#include "ui/language.h"
#include "ui/ui_text.h"

namespace {

// The keys of every UiText("...") and UiFormat("...", ...) in the sources:
// one or more adjacent string literals right after the opening bracket.
std::set<std::string> KeysInSources() {
  std::set<std::string> keys;
  for (const char* folder : {"/src/ui", "/src/app"}) {
    QDirIterator it(QStringLiteral(BRONTALIX_SOURCE_DIR) + folder, {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile file(it.next());
      if (!file.open(QIODevice::ReadOnly)) continue;
      const std::string text = file.readAll().toStdString();
      for (const std::string call : {"UiText(", "UiFormat("}) {
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
          // A match preceded by a letter, digit or underscore is part of a longer name, so
          // "MyUiText(" is not counted as a call.
          if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
          size_t i = at + call.size();
          std::string key;
          bool any = false;
          // Adjacent literals are joined, so UiText("Show " "all") yields the key "Show all"; the
          // loop stops at the first thing after whitespace that is not a quote.
          for (;;) {
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            if (i >= text.size() || text[i] != '"') break;
            any = true;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
              // Only \n and \t are decoded; any other escaped character is kept as itself, so \"
              // adds a quote to the key instead of ending the literal.
              if (text[i] == '\\' && i + 1 < text.size()) {
                const char e = text[++i];
                key += e == 'n' ? '\n' : e == 't' ? '\t' : e;
              } else {
                key += text[i];
              }
            }
            // Steps past the closing quote before looking for a further adjacent literal.
            ++i;
          }
          // A call whose first argument is not a literal, such as UiText(name), sets no flag and
          // adds no key.
          if (any) keys.insert(key);
        }
      }
    }
  }
  return keys;
}

// Returns the conversion letters in order, so "Total %s in %d files, " gives "sd". The ++i skips
// the character after each '%', so "100%% of %s" gives only "s". A lone '%' as the last character
// is never looked at.
std::string Fields(const std::string& text) {
  std::string fields;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%') {
      if (text[i + 1] == 's' || text[i + 1] == 'd') fields += text[i + 1];
      ++i;
    }
  return fields;
}

}  // namespace

class UiTextTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void EveryLanguageTranslatesEveryKey() {
    const std::set<std::string> keys = KeysInSources();
    // Guards against a scan that finds nothing and so checks nothing.
    QVERIFY(keys.size() > 10);
    QVERIFY(keys.count("Show all volumes and disks"));
    for (const lang::LanguageRow& row : lang::LanguageTable()) {
      // Rows with resource id 0 have no translation file and fall back to the keys themselves.
      if (row.resourceId == 0) continue;
      const QString path = QStringLiteral(BRONTALIX_SOURCE_DIR "/resources/lang/%1.ui.xml").arg(row.code);
      pugi::xml_document doc;
      const auto parsed = doc.load_file(path.toLocal8Bit().constData());
      QVERIFY2(parsed, qPrintable(path + ": " + parsed.description()));
      std::map<std::string, std::string> table;
      for (pugi::xml_node s : doc.document_element().children("string")) {
        const std::string key = s.attribute("key").value();
        // emplace returns false when the key is already in the table, which catches duplicates in
        // the file.
        QVERIFY2(table.emplace(key, s.attribute("value").value()).second, qPrintable(path + ": twice: " + key.c_str()));
      }
      for (const std::string& key : keys) {
        const auto it = table.find(key);
        QVERIFY2(it != table.end(), qPrintable(path + ": missing \"" + QString::fromStdString(key) + "\""));
        QVERIFY2(!it->second.empty(), qPrintable(path + ": empty \"" + QString::fromStdString(key) + "\""));
        // Comparing the letter strings checks both the count and the order of the fields.
        QVERIFY2(Fields(it->second) == Fields(key),
                 qPrintable(path + ": fields differ in \"" + QString::fromStdString(key) + "\""));
      }
      // The reverse check: every entry in the file must still be used somewhere in the sources.
      for (const auto& [key, value] : table)
        QVERIFY2(keys.count(key), qPrintable(path + ": no longer used: \"" + QString::fromStdString(key) + "\""));
    }
  }

  void TranslationsFollowTheLanguage() {
    QVERIFY(ui::SelectLanguage(1031));  // German
    QVERIFY(ui::UiText("Show all volumes and disks") != "Show all volumes and disks");
    QVERIFY(ui::SelectLanguage(1033));
    QCOMPARE(ui::UiText("Show all volumes and disks"), QString("Show all volumes and disks"));
  }

  void FormatFillsFieldsInOrder() {
    QCOMPARE(ui::UiFormat("Total %s in %d files, ", {"1.000 KB", "3"}), QString("Total 1.000 KB in 3 files, "));
    QCOMPARE(ui::UiFormat("100%% of %s", {"x"}), QString("100% of x"));
    QCOMPARE(ui::UiFormat("%s and %s", {"one"}), QString("one and "));  // a missing value leaves the field empty
  }

  void MalformedDocumentIsRefused() {
    std::string error;
    // A document cut off in the middle fails to parse and must fill in the error text.
    QVERIFY(!ui::InstallUiTexts("<strings><string key='a'", &error));
    QVERIFY(!error.empty());
    // A string that has a key but no value is refused as well. After both refusals, the lookup of
    // "a" still returns the key unchanged.
    QVERIFY(!ui::InstallUiTexts("<strings><string key='a'/></strings>", &error));
    QCOMPARE(ui::UiText("a"), QString("a"));
  }
};

QTEST_MAIN(UiTextTest)
#include "ui_text_tests.moc"
