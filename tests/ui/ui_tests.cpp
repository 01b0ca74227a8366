// The main window's page stack and the user-interface language, driven the
// way a user drives them.
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/identity.h"
#include "common/texts.h"
#include "signature/file_type_catalogue.h"
#include "ui/base_page.h"
#include "ui/home_page.h"
#include "ui/language.h"
#include "ui/main_frame.h"

namespace {

// A page that holds found files, as the file browser does.
class FoundFilesPage : public ui::CBasePage {
 public:
  explicit FoundFilesPage(bool hasFiles) : hasFiles_(hasFiles) {}
  bool ConfirmLeave() override { return !hasFiles_ || ui::ConfirmLeaveFoundFiles(this); }

 private:
  bool hasFiles_;
};

// Shows the main window and waits for the home page's first listing, which
// runs once the window is on screen and takes the input while it runs.
void ShowListed(ui::CUndeleteMainFrame& frame) {
  frame.show();
  auto* home = qobject_cast<ui::CUndeletePartiPage*>(frame.Controller().Pages().front());
  QVERIFY(home);
  QTRY_VERIFY_WITH_TIMEOUT(home->Listed(), 30000);
}

// Deletions of removed pages are posted; this runs them.
void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Answers the next message box with `button` once it is up, remembering its
// text and default button.
struct MessageBoxAnswer {
  QString text;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  bool seen = false;

  void Arm(QMessageBox::StandardButton button) {
    QTimer::singleShot(0, [this, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      seen = true;
      text = box->text();
      defaultButton = box->standardButton(box->defaultButton());
      QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
  }
};

// Picks the entry of the open language menu whose text is `entry` (an
// empty text closes the menu without a choice).
void ArmLanguageMenu(const QString& entry) {
  QTimer::singleShot(0, [entry] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    if (entry.isEmpty()) {
      menu->close();
      return;
    }
    for (QAction* a : menu->actions()) {
      if (a->text() == entry) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        return;
      }
    }
    QFAIL(qPrintable("no menu entry " + entry));
  });
}

}  // namespace

class UiTests : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settingsDir_;

 private slots:
  void initTestCase() {
    QVERIFY(settingsDir_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    QCoreApplication::setOrganizationName(UndeleteDRConfig::kSettingsOrganisation);
    QCoreApplication::setApplicationName(UndeleteDRConfig::kSettingsApplication);
    // The home page lists volumes: none of this machine's disks here.
    ui::CUndeletePartiPage::SetListMachineDisks(false);
  }
  void init() {
    QSettings().clear();
    QVERIFY(ui::SelectLanguage(1033));
  }

  // --- languages ---

  void languageOfLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("resourceId");
    QTest::newRow("Chinese PRC") << "zh_CN"
                                 << "CN" << 146;
    QTest::newRow("Chinese Singapore") << "zh_SG"
                                       << "CN" << 146;
    QTest::newRow("Chinese Taiwan") << "zh_TW"
                                    << "ZH" << 150;
    QTest::newRow("Chinese Hong Kong") << "zh_HK"
                                       << "ZH" << 150;
    QTest::newRow("Japanese") << "ja_JP"
                              << "EN" << 0;
    QTest::newRow("Hungarian") << "hu_HU"
                               << "EN" << 0;
    QTest::newRow("Polish") << "pl_PL"
                            << "PL" << 164;
    QTest::newRow("Brazilian Portuguese") << "pt_BR"
                                          << "PT" << 154;
    QTest::newRow("Austrian German") << "de_AT"
                                     << "DE" << 147;
    QTest::newRow("Turkish") << "tr_TR"
                             << "TR" << 155;
    QTest::newRow("C locale") << "C"
                              << "EN" << 0;
  }
  void languageOfLocale() {
    QFETCH(QString, locale);
    QFETCH(QString, code);
    QFETCH(int, resourceId);
    const lang::LanguageRow& row = lang::LanguageForLangId(ui::LangIdOfLocale(QLocale(locale)));
    QCOMPARE(QString::fromLatin1(row.code), code);
    QCOMPARE(row.resourceId, resourceId);
  }

  // Every language of the table installs from the program's resources and
  // changes what the numbered texts say.
  void everyLanguageLoads() {
    for (const lang::LanguageRow& row : lang::LanguageTable()) {
      QVERIFY2(ui::SelectLanguage(row.langId), row.code);
      QCOMPARE(ui::CurrentLanguageCode(), QString::fromLatin1(row.code));
      QVERIFY2(!LoadText(190).empty(), row.code);
      if (row.resourceId != 0) QVERIFY2(LoadText(311) != EnglishTexts().at(311), row.code);
    }
  }

  // main() below starts the tests in a Taiwanese locale.
  void firstStartTakesTheSystemLanguage() {
    QCOMPARE(QLocale::system().territory(), QLocale::Taiwan);
    QVERIFY(ui::SelectLanguage(0));
    QCOMPARE(ui::CurrentLanguageCode(), QStringLiteral("ZH"));
    QVERIFY(!QSettings().contains(ui::kSelectLangKey));
  }

  void polishChosenIsStoredAndRestored() {
    ui::CUndeleteMainFrame frame;
    ShowListed(frame);
    auto* home = qobject_cast<ui::CUndeletePartiPage*>(frame.Controller().TopPage());
    QVERIFY(home);
    ArmLanguageMenu(QStringLiteral("Polski"));
    QCOMPARE(ui::ChooseLanguage(home->LanguageButton(), home), 1);
    QCOMPARE(ui::CurrentLanguageCode(), QStringLiteral("PL"));
    QCOMPARE(QSettings().value(ui::kSelectLangKey).toInt(), 21);
    const std::string polishNext = LoadText(314);
    QVERIFY(polishNext != EnglishTexts().at(314));

    // The next start: English in force, the stored choice read back.
    QVERIFY(ui::SelectLanguage(1033));
    QCOMPARE(LoadText(314), EnglishTexts().at(314));
    QVERIFY(ui::SelectLanguage(0));
    QCOMPARE(ui::CurrentLanguageCode(), QStringLiteral("PL"));
    QCOMPARE(LoadText(314), polishNext);
  }

  void chineseChoicesKeepTheirScript() {
    QWidget owner;
    ArmLanguageMenu(QString::fromUtf8("繁体中文"));
    QCOMPARE(ui::ChooseLanguage(nullptr, &owner), 1);
    QCOMPARE(ui::CurrentLanguageCode(), QStringLiteral("ZH"));
    QCOMPARE(QSettings().value(ui::kSelectLangKey).toInt(), 1028);
    ArmLanguageMenu(QString::fromUtf8("简体中文"));
    QCOMPARE(ui::ChooseLanguage(nullptr, &owner), 1);
    QCOMPARE(ui::CurrentLanguageCode(), QStringLiteral("CN"));
    QCOMPARE(QSettings().value(ui::kSelectLangKey).toInt(), 2052);
  }

  void dismissedMenuChangesNothing() {
    QWidget owner;
    ArmLanguageMenu(QString());
    QCOMPARE(ui::ChooseLanguage(nullptr, &owner), 3);
    QCOMPARE(ui::CurrentLanguageCode(), QStringLiteral("EN"));
    QVERIFY(!QSettings().contains(ui::kSelectLangKey));
  }

  // The language button replaces the home page by one in the new language.
  void languageChangeRebuildsTheHomePage() {
    ui::CUndeleteMainFrame frame;
    ShowListed(frame);
    QPointer<ui::CBasePage> oldHome = frame.Controller().TopPage();
    auto* home = qobject_cast<ui::CUndeletePartiPage*>(oldHome.data());
    ArmLanguageMenu(QStringLiteral("Deutsch"));
    QTest::mouseClick(home->LanguageButton(), Qt::LeftButton);
    RunDeferredDeletes();
    QVERIFY(oldHome.isNull());
    QCOMPARE(frame.Controller().Pages().size(), size_t{1});
    QVERIFY(frame.Controller().TopPage()->isVisible());
    QCOMPARE(ui::CurrentLanguageCode(), QStringLiteral("DE"));
  }

  // --- the main window and its page stack ---

  void mainWindowIdentityAndSize() {
    ui::CUndeleteMainFrame frame;
    ShowListed(frame);
    QCOMPARE(frame.windowTitle(),
             QStringLiteral("Brontalix Undelete | %1").arg(QStringLiteral(BRONTALIX_TEST_VERSION)));
    QCOMPARE(frame.size(), QSize(970, 680));
    frame.resize(300, 200);
    QCOMPARE(frame.size(), QSize(610, 480));
    QCOMPARE(frame.Controller().Pages().size(), size_t{1});
    QCOMPARE(frame.Controller().TopPage()->geometry(), frame.rect());
  }

  // Mode 0 looks for the Graphics types, then the Multimedia types, each in
  // the catalogue's order, however often it is set.
  void modeZeroSelectsGraphicsThenMultimedia() {
    const auto& catalogue = signature::FileTypeCatalogue::Get();
    std::vector<int> expected = catalogue.TypesOf(signature::FileCategory::Graphics);
    const std::vector<int> multimedia = catalogue.TypesOf(signature::FileCategory::Multimedia);
    QVERIFY(!expected.empty() && !multimedia.empty());
    expected.insert(expected.end(), multimedia.begin(), multimedia.end());

    ui::CUndeleteMainFrame frame;
    QCOMPARE(frame.Controller().SelectedTypes(), expected);
    frame.Controller().SetMode(0);
    QCOMPARE(frame.Controller().SelectedTypes(), expected);
    QCOMPARE(frame.Controller().GetModeName(0), QString::fromStdString(LoadText(507)));
    QCOMPARE(frame.Controller().GetModeImage(), QStringLiteral("UNDELETE.PNG"));
  }

  void wizardButtonsSitBottomRight() {
    ui::CUndeleteMainFrame frame;
    ShowListed(frame);
    auto* page = new ui::CBasePage;
    frame.Controller().PushPage(page);
    frame.resize(800, 600);
    const QRect next = page->Wizard().next->geometry();
    const QRect back = page->Wizard().back->geometry();
    QCOMPARE(next.size(), QSize(103, 29));
    QCOMPARE(next.right() + 1, 800 - 8);
    QCOMPARE(next.bottom() + 1, 600 - 5);
    QCOMPARE(back.right() + 1 + 17, next.left());
    QCOMPARE(back.top(), next.top());
    QCOMPARE(page->Wizard().next->text(), QString::fromStdString(LoadText(314)));
    QCOMPARE(page->Wizard().back->toolTip(), QString::fromStdString(LoadText(103)));
    QVERIFY(!page->Wizard().deepScan->isVisible());
  }

  // A pushed page hides the one below; Back shows it again at the window's
  // current size, even after a resize meanwhile.
  void backShowsThePreviousPageAtTheCurrentSize() {
    ui::CUndeleteMainFrame frame;
    ShowListed(frame);
    auto& c = frame.Controller();
    QPointer<ui::CBasePage> home = c.TopPage();
    QPointer<ui::CBasePage> first = new ui::CBasePage;
    c.PushPage(first);
    QPointer<ui::CBasePage> second = new ui::CBasePage;
    c.PushPage(second);
    QVERIFY(second->isVisible());
    QVERIFY(!first->isVisible() && !home->isVisible());

    frame.resize(700, 520);
    QCOMPARE(second->geometry(), frame.rect());
    QTest::mouseClick(second->Wizard().back, Qt::LeftButton);
    RunDeferredDeletes();
    QVERIFY(second.isNull());
    QVERIFY(first->isVisible());
    QCOMPARE(first->geometry(), QRect(0, 0, 700, 520));
    QCOMPARE(c.TopPage(), first.data());
  }

  void homeFromThreeLevelsUpDestroysTheUpperPages() {
    ui::CUndeleteMainFrame frame;
    ShowListed(frame);
    auto& c = frame.Controller();
    QPointer<ui::CBasePage> home = c.TopPage();
    QList<QPointer<ui::CBasePage>> upper;
    for (int i = 0; i < 3; ++i) {
      upper << QPointer<ui::CBasePage>(new ui::CBasePage);
      c.PushPage(upper.last());
    }
    frame.resize(640, 500);
    upper.last()->OnCommand(ui::kCmdHome);
    RunDeferredDeletes();
    for (const auto& p : upper) QVERIFY(p.isNull());
    QCOMPARE(c.Pages().size(), size_t{1});
    QVERIFY(home->isVisible());
    QCOMPARE(home->geometry(), QRect(0, 0, 640, 500));
  }

  // Leaving a page with found files asks text 190, No preselected; No keeps
  // the page, Yes leaves it. A page without found files asks nothing.
  void confirmLeaveAsksBeforeFoundFilesAreLost() {
    ui::CUndeleteMainFrame frame;
    ShowListed(frame);
    auto& c = frame.Controller();
    QPointer<ui::CBasePage> page = new FoundFilesPage(true);
    c.PushPage(page);

    MessageBoxAnswer no;
    no.Arm(QMessageBox::No);
    QTest::mouseClick(page->Wizard().back, Qt::LeftButton);
    RunDeferredDeletes();
    QVERIFY(no.seen);
    QCOMPARE(no.text, QString::fromStdString(LoadText(190)));
    QCOMPARE(no.defaultButton, QMessageBox::No);
    QVERIFY(!page.isNull());
    QCOMPARE(c.TopPage(), page.data());

    MessageBoxAnswer yes;
    yes.Arm(QMessageBox::Yes);
    page->OnCommand(ui::kCmdHome);
    RunDeferredDeletes();
    QVERIFY(yes.seen);
    QVERIFY(page.isNull());
    QCOMPARE(c.Pages().size(), size_t{1});

    QPointer<ui::CBasePage> empty = new FoundFilesPage(false);
    c.PushPage(empty);
    MessageBoxAnswer none;
    none.Arm(QMessageBox::Yes);
    QTest::mouseClick(empty->Wizard().back, Qt::LeftButton);
    RunDeferredDeletes();
    QVERIFY(empty.isNull());
    QCoreApplication::processEvents();
    QVERIFY(!none.seen);
  }

  void closingOnFoundFilesAsksFirst() {
    ui::CUndeleteMainFrame frame;
    ShowListed(frame);
    frame.Controller().PushPage(new FoundFilesPage(true));
    MessageBoxAnswer no;
    no.Arm(QMessageBox::No);
    QVERIFY(!frame.close());
    QVERIFY(no.seen);
    QVERIFY(frame.isVisible());

    MessageBoxAnswer yes;
    yes.Arm(QMessageBox::Yes);
    QVERIFY(frame.close());
    QVERIFY(!frame.isVisible());
  }
};

int main(int argc, char** argv) {
  // The system language of a first start: Chinese as written in Taiwan.
  qputenv("LC_ALL", "zh_TW.UTF-8");
  qputenv("LANG", "zh_TW.UTF-8");
  QApplication application(argc, argv);
  UiTests tests;
  return QTest::qExec(&tests, argc, argv);
}
#include "ui_tests.moc"
