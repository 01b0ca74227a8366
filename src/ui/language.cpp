#include "ui/language.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QSettings>
#include <QWidget>

#include <string>

#include "common/texts.h"
#include "diag/log.h"
#include "ui/ui_text.h"

// The documents are compiled into this static library; its resources are
// registered explicitly, since nothing else would pull them into the program.
static void RegisterLanguageResources() { Q_INIT_RESOURCE(brontalix); }

namespace ui {
namespace {

// Windows primary-language ids of the languages a user is likely to run
// this program in; anything not listed reads as English.
struct PrimaryId {
  QLocale::Language language;
  uint16_t primary;
};
constexpr PrimaryId kPrimaryIds[] = {
    {QLocale::Arabic, 0x01},     {QLocale::Bulgarian, 0x02},       {QLocale::Catalan, 0x03},
    {QLocale::Chinese, 0x04},    {QLocale::Czech, 0x05},           {QLocale::Danish, 0x06},
    {QLocale::German, 0x07},     {QLocale::Greek, 0x08},           {QLocale::English, 0x09},
    {QLocale::Spanish, 0x0A},    {QLocale::Finnish, 0x0B},         {QLocale::French, 0x0C},
    {QLocale::Hebrew, 0x0D},     {QLocale::Hungarian, 0x0E},       {QLocale::Icelandic, 0x0F},
    {QLocale::Italian, 0x10},    {QLocale::Japanese, 0x11},        {QLocale::Korean, 0x12},
    {QLocale::Dutch, 0x13},      {QLocale::NorwegianBokmal, 0x14}, {QLocale::Polish, 0x15},
    {QLocale::Portuguese, 0x16}, {QLocale::Romanian, 0x18},        {QLocale::Russian, 0x19},
    {QLocale::Croatian, 0x1A},   {QLocale::Slovak, 0x1B},          {QLocale::Swedish, 0x1D},
    {QLocale::Thai, 0x1E},       {QLocale::Turkish, 0x1F},         {QLocale::Ukrainian, 0x22},
    {QLocale::Vietnamese, 0x2A},
};

constexpr uint16_t kSubLangDefault = 1;  // the sub-language of a plain LANGID (1033 = 0x0409)
constexpr uint16_t kSubLangChinesePrc = 2;
constexpr uint16_t kSubLangChineseTaiwan = 1;

QString g_code = "EN";

// The menu's entries, in the order the user sees them, each with its own
// name and the id it selects.
struct MenuEntry {
  const char* name;
  uint16_t id;
};
constexpr MenuEntry kMenuEntries[] = {
    {"English", 9},     {"Español", 10}, {"Português", 22},  {"Italiano", 16},   {"Deutsch", 7}, {"Français", 12},
    {"Nederlands", 19}, {"Türkçe", 31},  {"简体中文", 2052}, {"繁体中文", 1028}, {"Polski", 21},
};

QByteArray ReadResource(const QString& path) {
  static const bool registered = (RegisterLanguageResources(), true);
  (void)registered;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

uint16_t LangIdOfLocale(const QLocale& locale) {
  const QLocale::Language language = locale.language();
  if (language == QLocale::Chinese) {
    // Taiwan, Hong Kong and Macau write traditional characters, as does any
    // locale that names that script; everyone else simplified.
    const auto territory = locale.territory();
    const bool traditional = locale.script() == QLocale::TraditionalChineseScript || territory == QLocale::Taiwan ||
                             territory == QLocale::HongKong || territory == QLocale::Macao;
    return static_cast<uint16_t>(((traditional ? kSubLangChineseTaiwan : kSubLangChinesePrc) << 10) | 0x04);
  }
  for (const PrimaryId& p : kPrimaryIds)
    if (p.language == language) return static_cast<uint16_t>((kSubLangDefault << 10) | p.primary);
  return 1033;
}

bool LoadLanguagePack(const lang::LanguageRow& row) {
  bool ok;
  if (row.resourceId == 0) {
    SetTranslation({});
    InstallUiTexts({}, nullptr);
    ok = true;
  } else {
    const QString code = QString::fromLatin1(row.code);
    const QByteArray text = ReadResource(":/lang/" + code + ".text.xml");
    const QByteArray supplement = ReadResource(":/lang/" + code + ".xml_text.xml");
    std::string error = "a translation document is missing from the program";
    ok = !text.isEmpty() && !supplement.isEmpty() &&
         lang::InstallLanguagePack(std::string_view(text.constData(), static_cast<size_t>(text.size())),
                                   std::string_view(supplement.constData(), static_cast<size_t>(supplement.size())),
                                   &error);
    // The texts of the program's own windows.
    if (ok) {
      const QByteArray windows = ReadResource(":/lang/" + code + ".ui.xml");
      ok = !windows.isEmpty() &&
           InstallUiTexts(std::string_view(windows.constData(), static_cast<size_t>(windows.size())), &error);
    }
    if (!ok) LogTextA2("Language %s (resource %d) not loaded: %s", row.code, row.resourceId, error.c_str());
  }
  if (ok) {
    g_code = QString::fromLatin1(row.code);
    // Dates, numbers and the file-type names of the MIME database follow the
    // program's language rather than the system's.
    const QLocale system = QLocale::system();
    if (g_code == "EN")
      QLocale::setDefault(system.language() == QLocale::English ? system : QLocale(QLocale::English));
    else if (g_code == "CN")
      QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    else if (g_code == "ZH")
      QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
    else
      QLocale::setDefault(QLocale(g_code.toLower()));
    LogTextA1("Language %s (LANGID %u, %s) in force", row.code, row.langId, row.localeName);
  }
  return ok;
}

bool SelectLanguage(uint16_t langId) {
  if (langId == 0) {
    QSettings settings;
    const uint16_t systemDefault = LangIdOfLocale(QLocale::system());
    bool ok = false;
    const uint stored = settings.value(kSelectLangKey, systemDefault).toUInt(&ok);
    langId = ok && stored > 0 && stored <= 0xFFFF ? static_cast<uint16_t>(stored) : systemDefault;
  }
  return LoadLanguagePack(lang::LanguageForLangId(langId));
}

QString CurrentLanguageCode() { return g_code; }

QMenu* BuildLanguageMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  // The language in force is ticked.
  const QString current = CurrentLanguageCode();
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  for (const MenuEntry& e : kMenuEntries) {
    QAction* action = group->addAction(QString::fromUtf8(e.name));
    menu->addAction(action);
    action->setData(e.id);
    action->setCheckable(true);
    action->setChecked(QString::fromLatin1(lang::LanguageForLangId(e.id).code) == current);
  }
  return menu;
}

int ChooseLanguage(QWidget* anchor, QWidget* owner) {
  QMenu* menu = BuildLanguageMenu(owner);
  QAction* chosen = menu->exec(anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos());
  const int id = chosen ? chosen->data().toInt() : 0;
  menu->deleteLater();
  if (!chosen) return 3;
  if (!SelectLanguage(static_cast<uint16_t>(id))) return 0;
  QSettings().setValue(kSelectLangKey, id);
  return 1;
}

}  // namespace ui
