// The search dialog and the browser's search tab, driven the way a user
// drives them: typing the name, ticking the criteria, picking entries and
// clicking OK, over a small found-files tree and over the demo disk.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include "common/filetime.h"
#include "core/file_systems.h"
#include "model/file_properties.h"
#include "model/results_root.h"
#include "search/search_files.h"
#include "ui/file_browser_page.h"
#include "ui/file_list_model.h"
#include "ui/folder_tree_model.h"
#include "ui/list_model.h"
#include "ui/message_box.h"
#include "ui/preview_dialog.h"
#include "ui/search_file_dlg.h"
#include "ui/texts.h"

#include "demo_disk.h"
#include "test_tree.h"

using Dlg = ui::CSearchFileDlg;

namespace {

// Root
//   Vol/
//     Docs/   a.txt 100 (2021-03-04 05:06:08), A.HTML 2000 (2023-06-01), a.html.bak 10,
//             empty.txt 0 (2019-01-01), Sub/ deep.txt 300 (encrypted)
//     x0123456789012345678901234567890.bin 50
//     y.jpg 10
struct SearchTree {
  FileTreePtr<> root{BuildRootFileNode()};
  CFileNode *vol, *docs, *sub, *a, *html, *bak, *empty, *deep, *longName, *y;

  SearchTree() {
    using testtree::File, testtree::Folder, testtree::Modified;
    vol = Folder(root.get(), u"Vol");
    docs = Folder(vol, u"Docs");
    longName = Modified(File(vol, u"x0123456789012345678901234567890.bin", 50), {2022, 1, 1, 0, 0, 0, 0});
    y = Modified(File(vol, u"y.jpg", 10), {2022, 2, 2, 0, 0, 0, 0});
    a = Modified(File(docs, u"a.txt", 100), {2021, 3, 4, 5, 6, 8, 0});
    html = Modified(File(docs, u"A.HTML", 2000), {2023, 6, 1, 12, 0, 0, 0});
    bak = Modified(File(docs, u"a.html.bak", 10), {2022, 3, 3, 0, 0, 0, 0});
    empty = Modified(File(docs, u"empty.txt", 0), {2019, 1, 1, 0, 0, 0, 0});
    sub = Folder(docs, u"Sub");
    deep = Modified(File(sub, u"deep.txt", 300, ATTR_ENCRYPTED), {2022, 4, 4, 0, 0, 0, 0});
    root->RecountStats();
  }
};

QStringList NamesOf(const std::vector<CFileNode*>& nodes) {
  QStringList names;
  for (const CFileNode* n : nodes) names << ui::NodeDisplayName(n);
  names.sort();
  return names;
}

QStringList ComboTexts(const QComboBox* combo) {
  QStringList texts;
  for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  return texts;
}

// Near the left edge, where a check box or radio button has its mark even
// when a layout makes it wider than its text.
void Click(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(qMin(10, button->width() / 2), button->height() / 2));
}

void TypeName(Dlg& dlg, const QString& text) {
  dlg.NameEdit()->setFocus();
  QTest::keyClick(dlg.NameEdit(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(dlg.NameEdit(), Qt::Key_Delete);
  QTest::keyClicks(dlg.NameEdit(), text);
}

// Replaces a number edit's text as a user does: select all, then type.
void TypeNumber(ui::RangeEdit* edit, const QString& text) {
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// Picks a combo entry with the keyboard, from the first one down.
void Pick(QComboBox* combo, int index) {
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Home);
  for (int i = 0; i < index; ++i) QTest::keyClick(combo, Qt::Key_Down);
}

struct ShownDialog {
  std::vector<CFileNode*> results;
  Dlg dlg;
  ShownDialog(SearchTree& t, CFileNode* start) : dlg(start, t.root.get(), &results) {
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg)) qWarning("the dialog is not shown");
  }
};

struct NoHome : ui::IGotoFileBrowserPage {
  bool GoToFileBrowser(FileTreePtr<>, std::shared_ptr<const core::ChosenVolume>) override { return false; }
};

}  // namespace

class SearchDialogTests : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ui::CUndeleteFileBrowserPage> ShowPage(SearchTree& t) {
    auto page = std::make_unique<ui::CUndeleteFileBrowserPage>(std::move(t.root), nullptr, nullptr);
    page->resize(970, 680);
    page->show();
    if (!QTest::qWaitForWindowExposed(page.get())) qWarning("the page is not shown");
    page->SelectFolder(t.vol);
    return page;
  }

  // Search Files on the page with the dialog driven by `drive` before OK.
  static void SearchOnPage(ui::CUndeleteFileBrowserPage& page, std::function<void(Dlg&)> drive) {
    page.SetSearchDialogRunner([drive](Dlg& dlg) {
      dlg.show();
      drive(dlg);
      Click(dlg.OkButton());
      return dlg.result();
    });
    Click(page.CommandButton(ui::CUndeleteFileBrowserPage::kCmdSearchFiles));
  }

 private slots:
  void initTestCase() {
    qputenv("BRONTALIX_NO_MESSAGE_BOX", "1");
    core::RegisterFileSystems();
    // The type list is made on first use, by the first dialog: that costs once.
    QElapsedTimer clock;
    clock.start();
    const size_t types = ui::FileTypeList().size();
    qInfo("type list: %zu entries in %lld ms", types, static_cast<long long>(clock.elapsed()));
  }

  // Each criterion check opens its pane below it; the dialog grows by the
  // pane and shrinks back when the check is cleared.
  void panesFollowTheirChecks() {
    SearchTree t;
    ShownDialog s(t, t.docs);
    QCOMPARE(s.dlg.windowTitle(), QString("Search files"));
    for (int c = Dlg::kType; c <= Dlg::kOther; ++c) QVERIFY(!s.dlg.CriterionPane(Dlg::Criterion(c))->isVisible());
    QVERIFY(!s.dlg.IncludeEncryptedCheck()->isVisibleTo(&s.dlg));
    QVERIFY(s.dlg.IncludeEncryptedCheck()->isChecked());
    for (int c = Dlg::kType; c <= Dlg::kOther; ++c) {
      const auto criterion = Dlg::Criterion(c);
      const int closed = s.dlg.height();
      Click(s.dlg.CriterionCheck(criterion));
      QVERIFY(s.dlg.CriterionPane(criterion)->isVisible());
      QTRY_VERIFY(s.dlg.height() > closed);
      Click(s.dlg.CriterionCheck(criterion));
      QVERIFY(!s.dlg.CriterionPane(criterion)->isVisible());
      QTRY_COMPARE(s.dlg.height(), closed);
    }
    s.dlg.ShowAllPanes();
    for (int c = Dlg::kType; c <= Dlg::kOther; ++c) QVERIFY(s.dlg.CriterionPane(Dlg::Criterion(c))->isVisible());
    // At once as tall as every pane needs, for a picture taken right away.
    QCOMPARE(s.dlg.size(), s.dlg.sizeHint());
  }

  // A number out of its range (or no number) is refused with the dialog's
  // own message; the dialog stays open and nothing is searched. The limits
  // themselves pass.
  void rangeChecks_data() {
    QTest::addColumn<int>("criterion");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");  // empty: accepted
    const QString months = "Please enter an integer between 1 and 120.";
    const QString days = "Please enter an integer between 1 and 31.";
    const QString size = "Please enter an integer between 0 and 1000000000.";
    QTest::newRow("0 months") << int(Dlg::kDate) << int(Dlg::kLastMonths) << "0" << months;
    QTest::newRow("121 months") << int(Dlg::kDate) << int(Dlg::kLastMonths) << "121" << months;
    QTest::newRow("120 months") << int(Dlg::kDate) << int(Dlg::kLastMonths) << "120" << QString();
    QTest::newRow("0 days") << int(Dlg::kDate) << int(Dlg::kLastDays) << "0" << days;
    QTest::newRow("32 days") << int(Dlg::kDate) << int(Dlg::kLastDays) << "32" << days;
    QTest::newRow("31 days") << int(Dlg::kDate) << int(Dlg::kLastDays) << "31" << QString();
    QTest::newRow("no days") << int(Dlg::kDate) << int(Dlg::kLastDays) << ""
                             << "Please enter an integer.";
    QTest::newRow("-1 KB") << int(Dlg::kSize) << -1 << "-1" << size;
    QTest::newRow("1,000,000,001 KB") << int(Dlg::kSize) << -1 << "1000000001" << size;
    QTest::newRow("1,000,000,000 KB") << int(Dlg::kSize) << -1 << "1000000000" << QString();
    QTest::newRow("0 KB") << int(Dlg::kSize) << -1 << "0" << QString();
  }
  void rangeChecks() {
    QFETCH(int, criterion);
    QFETCH(int, choice);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    SearchTree t;
    ShownDialog s(t, t.vol);
    Click(s.dlg.AutoSelectCheck());
    Click(s.dlg.CriterionCheck(Dlg::Criterion(criterion)));
    ui::RangeEdit* edit = s.dlg.SizeEdit();
    if (criterion == Dlg::kDate) {
      Click(s.dlg.DateChoiceRadio(Dlg::DateChoice(choice)));
      edit = choice == Dlg::kLastMonths ? s.dlg.MonthsEdit() : s.dlg.DaysEdit();
    }
    QVERIFY(edit->isEnabled());
    TypeNumber(edit, typed);
    QCOMPARE(edit->text(), typed);
    Click(s.dlg.OkButton());
    if (refusal.isEmpty()) {
      QVERIFY(!s.dlg.isVisible());
      return;
    }
    QCOMPARE(ui::LastSkippedMessage(), refusal);
    QVERIFY(s.dlg.isVisible());
    QCOMPARE(s.dlg.result(), 0);
    QVERIFY(s.results.empty());
    QCOMPARE(t.root->Stats().selectedFiles, 0u);
  }

  // The arrows keep a number edit within its range, whatever was typed.
  void spinnerStaysInRange() {
    SearchTree t;
    ShownDialog s(t, t.vol);
    Click(s.dlg.CriterionCheck(Dlg::kDate));
    ui::RangeEdit* months = s.dlg.MonthsEdit();
    TypeNumber(months, "119");
    QTest::keyClick(months, Qt::Key_Up);
    QTest::keyClick(months, Qt::Key_Up);
    QCOMPARE(months->Value(), std::optional<qint64>(120));
    TypeNumber(months, "500");
    QTest::keyClick(months, Qt::Key_Down);
    QCOMPARE(months->Value(), std::optional<qint64>(120));
    TypeNumber(months, "1x");  // a letter is not taken
    QCOMPARE(months->text(), QString("1"));
  }

  // A character no file name holds ends the dialog with "No files found
  // matching your criteria." before any range check and without a search.
  void forbiddenCharacters_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"a\\b", "a/b", "a:b", "a\"b", "a<b", "a>b", "a|b"}) QTest::newRow(name) << name;
  }
  void forbiddenCharacters() {
    QFETCH(QString, name);
    SearchTree t;
    ShownDialog s(t, t.vol);
    TypeName(s.dlg, name);
    Click(s.dlg.AutoSelectCheck());
    Click(s.dlg.CriterionCheck(Dlg::kDate));
    TypeNumber(s.dlg.MonthsEdit(), "0");  // would be refused, but the name goes first
    Click(s.dlg.OkButton());
    QCOMPARE(ui::LastSkippedMessage(), ui::Text(201));
    QCOMPARE(s.dlg.result(), int(QDialog::Rejected));
    QVERIFY(!s.dlg.isVisible());
    QVERIFY(s.results.empty());
    QCOMPARE(t.root->Stats().selectedFiles, 0u);
  }

  // What a search finds: names, sizes and dates as entered in the panes.
  void findsWhatThePanesSay_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("sizeKind");  // -1: size not ticked
    QTest::addColumn<QString>("kilobytes");
    QTest::addColumn<QStringList>("found");
    const QStringList all{
        "A.HTML", "a.html.bak", "a.txt", "deep.txt", "empty.txt", "x0123456789012345678901234567890.bin", "y.jpg"};
    QTest::newRow("empty name") << "" << -1 << "" << all;
    QTest::newRow("plain word") << "html" << -1 << "" << QStringList{"A.HTML", "a.html.bak"};
    QTest::newRow("mask") << "*.txt" << -1 << "" << QStringList{"a.txt", "deep.txt", "empty.txt"};
    QTest::newRow("smaller than 0 KB") << "" << 0 << "0" << QStringList{"empty.txt"};
    QTest::newRow("bigger than 0 KB") << "" << 1 << "0" << all;
    QStringList small = all;
    small.removeOne("A.HTML");
    QTest::newRow("smaller than 1 KB") << "" << 0 << "1" << small;
    QTest::newRow("bigger than 1 KB") << "" << 1 << "1" << QStringList{"A.HTML"};
  }
  void findsWhatThePanesSay() {
    QFETCH(QString, name);
    QFETCH(int, sizeKind);
    QFETCH(QString, kilobytes);
    QFETCH(QStringList, found);
    SearchTree t;
    ShownDialog s(t, t.vol);
    TypeName(s.dlg, name);
    if (sizeKind >= 0) {
      Click(s.dlg.CriterionCheck(Dlg::kSize));
      Pick(s.dlg.SizeKindCombo(), sizeKind);
      QCOMPARE(s.dlg.SizeKindCombo()->currentText(), ui::Text(202 + sizeKind));
      TypeNumber(s.dlg.SizeEdit(), kilobytes);
    }
    Click(s.dlg.OkButton());
    QCOMPARE(s.dlg.result(), int(QDialog::Accepted));
    QCOMPARE(NamesOf(s.results), found);
    QCOMPARE(s.dlg.SearchText(), name.isEmpty() ? QString("*") : name);
    if (sizeKind >= 0) QCOMPARE(s.dlg.LastFields().sizeLimit, kilobytes.toULongLong() * 1024);
  }

  // Nothing found: the message, and the dialog ends with Cancel.
  void nothingFound() {
    SearchTree t;
    ShownDialog s(t, t.vol);
    TypeName(s.dlg, "nothing like it");
    Click(s.dlg.OkButton());
    QCOMPARE(ui::LastSkippedMessage(), ui::Text(201));
    QCOMPARE(s.dlg.result(), int(QDialog::Rejected));
  }

  // The date pane: the last N months or days end now and span N × 30 days
  // or N days; a "from ... up to" range is taken as entered (no time-zone
  // conversion) and found even when entered the wrong way round.
  void dates() {
    SearchTree t;
    {
      ShownDialog s(t, t.vol);
      Click(s.dlg.CriterionCheck(Dlg::kDate));
      TypeNumber(s.dlg.MonthsEdit(), "3");
      Click(s.dlg.OkButton());
      const SearchFields& f = s.dlg.LastFields();
      QCOMPARE(f.enabled, SEARCH_BY_DATE);
      QCOMPARE(f.dateKind, SEARCH_DATE_MODIFIED);
      QCOMPARE(f.dateTo - f.dateFrom, 3 * 30 * 864'000'000'000ULL);
      const uint64_t now = filetime::FromUnix(QDateTime::currentSecsSinceEpoch());
      QVERIFY(f.dateTo <= now && now - f.dateTo < 60 * filetime::kTicksPerSecond);
    }
    {
      ShownDialog s(t, t.vol);
      Click(s.dlg.CriterionCheck(Dlg::kDate));
      Pick(s.dlg.DateKindCombo(), 2);
      QCOMPARE(s.dlg.DateKindCombo()->currentText(), ui::Text(199));
      Click(s.dlg.DateChoiceRadio(Dlg::kLastDays));
      QVERIFY(!s.dlg.MonthsEdit()->isEnabled());
      TypeNumber(s.dlg.DaysEdit(), "7");
      Click(s.dlg.OkButton());
      QCOMPARE(s.dlg.LastFields().dateKind, SEARCH_DATE_ACCESSED);
      QCOMPARE(s.dlg.LastFields().dateTo - s.dlg.LastFields().dateFrom, 7 * 864'000'000'000ULL);
      QCOMPARE(ui::LastSkippedMessage(), ui::Text(201));  // no access times in the tree
    }
    struct Range {
      QDateTime from, upTo;
      QStringList found;
    };
    const Range ranges[] = {
        // Swapped: "from" is later than "up to".
        {QDateTime(QDate(2023, 12, 31), QTime(0, 0)),
         QDateTime(QDate(2021, 1, 1), QTime(0, 0)),
         {"A.HTML", "a.html.bak", "a.txt", "deep.txt", "x0123456789012345678901234567890.bin", "y.jpg"}},
        // To the second, as stored.
        {QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8)), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8)), {"a.txt"}},
    };
    for (const Range& r : ranges) {
      ShownDialog s(t, t.vol);
      Click(s.dlg.CriterionCheck(Dlg::kDate));
      Click(s.dlg.DateChoiceRadio(Dlg::kRange));
      s.dlg.FromDate()->setDate(r.from.date());
      s.dlg.FromTime()->setTime(r.from.time());
      s.dlg.ToDate()->setDate(r.upTo.date());
      s.dlg.ToTime()->setTime(r.upTo.time());
      Click(s.dlg.OkButton());
      QCOMPARE(NamesOf(s.results), r.found);
    }
  }

  // "Case sensitive" under Other Parameters.
  void caseSensitive() {
    SearchTree t;
    for (const bool sensitive : {false, true}) {
      ShownDialog s(t, t.vol);
      TypeName(s.dlg, "*.html");
      Click(s.dlg.CriterionCheck(Dlg::kOther));
      if (sensitive) Click(s.dlg.CaseSensitiveCheck());
      Click(s.dlg.OkButton());
      QCOMPARE(NamesOf(s.results), sensitive ? QStringList() : QStringList{"A.HTML"});
    }
  }

  // "(Anywhere)", the top folder, and the folder selected when it is not the
  // top one; the search runs below the entry chosen.
  void locations_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("foundBelowLast");
    QTest::newRow("root") << "Root" << QStringList{"(Anywhere)"} << QStringList{};
    QTest::newRow("volume") << "Vol" << QStringList{"(Anywhere)", "Vol"} << QStringList{};
    QTest::newRow("deep folder") << "Sub" << QStringList{"(Anywhere)", "Vol", "Vol/Docs/Sub"}
                                 << QStringList{"deep.txt"};
  }
  void locations() {
    QFETCH(QString, start);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, foundBelowLast);
    SearchTree t;
    CFileNode* node = start == "Root" ? t.root.get() : start == "Vol" ? t.vol : t.sub;
    ShownDialog s(t, node);
    QCOMPARE(ComboTexts(s.dlg.LocationCombo()), entries);
    QCOMPARE(s.dlg.LocationCombo()->currentIndex(), 0);
    QCOMPARE(s.dlg.LocationNode(0), static_cast<CFileNode*>(t.root.get()));
    Pick(s.dlg.LocationCombo(), int(entries.size()) - 1);
    QCOMPARE(s.dlg.LocationNode(s.dlg.LocationCombo()->currentIndex()), entries.size() == 1 ? t.root.get() : node);
    Click(s.dlg.OkButton());
    if (!foundBelowLast.isEmpty())
      QCOMPARE(NamesOf(s.results), foundBelowLast);
    else
      QCOMPARE(s.results.size(), size_t{7});
  }

  // The type list: "(All Files)" and "File" first, then the MIME database's
  // types in code-unit order of their names, each with extensions that fit
  // the search; HTML finds A.HTML but not a.html.bak, and the search text is
  // the type's name.
  void typeList() {
    const std::vector<ui::FileTypeEntry>& list = ui::FileTypeList();
    QVERIFY(list.size() > 100);
    QCOMPARE(&ui::FileTypeList(), &list);  // made once
    QCOMPARE(ui::FileTypeDisplayName(0), QString("(All Files)"));
    QCOMPARE(ui::FileTypeDisplayName(1), QString("File"));
    QCOMPARE(list[0].extensions, QString("*"));
    QCOMPARE(list[1].extensions, QString("*"));
    int html = -1;
    for (size_t i = 2; i < list.size(); ++i) {
      if (i > 2) QVERIFY2(list[i - 1].name < list[i].name, qPrintable(list[i].name));
      QVERIFY(list[i].name.size() <= int(kMaxSearchTypeName));
      QVERIFY(list[i].extensions.size() <= int(kMaxSearchTypeExtensions));
      QVERIFY(!list[i].name.isEmpty() && !list[i].name.at(0).isLower());
      for (const QString& extension : list[i].extensions.split(';'))
        QVERIFY2(extension.size() > 1 && extension.startsWith('.'), qPrintable(list[i].extensions));
      if (list[i].extensions.split(';').contains(".html")) html = int(i);
    }
    QVERIFY(html >= 2);

    SearchTree t;
    ShownDialog s(t, t.vol);
    QCOMPARE(s.dlg.TypeCombo()->count(), int(list.size()));
    QCOMPARE(s.dlg.TypeCombo()->itemText(0), QString("(All Files)"));
    QCOMPARE(s.dlg.TypeCombo()->currentIndex(), 0);
    QVERIFY(!s.dlg.TypeCombo()->itemIcon(html).isNull());
    Click(s.dlg.CriterionCheck(Dlg::kType));
    Pick(s.dlg.TypeCombo(), html);
    QCOMPARE(s.dlg.TypeCombo()->currentText(), list[size_t(html)].name);
    Click(s.dlg.OkButton());
    QCOMPARE(NamesOf(s.results), QStringList{"A.HTML"});
    QCOMPARE(s.dlg.SearchText(), list[size_t(html)].name);

    // "(All Files)" with the type ticked matches every name; the search text is "*".
    ShownDialog all(t, t.vol);
    TypeName(all.dlg, "a");
    Click(all.dlg.CriterionCheck(Dlg::kType));
    Click(all.dlg.OkButton());
    QCOMPARE(NamesOf(all.results), (QStringList{"A.HTML", "a.html.bak", "a.txt"}));
    QCOMPARE(all.dlg.SearchText(), QString("*"));
  }

  // On the page: the results fill the search tab, titled by the search text
  // (30 characters whole, 31 cut to 26 and "..."); auto select ticks the
  // files found, leaves a ticked one ticked, and the tree and the status
  // line follow.
  void searchTabOnThePage() {
    SearchTree t;
    CFileNode *y = t.y, *docs = t.docs, *sub = t.sub;
    t.root->SetCheckState(y, false, CHECK_SELECTED);
    auto page = ShowPage(t);
    QCOMPARE(page->StatusText(), QString("Total 2.412 KB in 7 files, Selected 10.00 B in 1 files."));

    SearchOnPage(*page, [](Dlg& dlg) {
      TypeName(dlg, "*.txt");
      Click(dlg.AutoSelectCheck());
    });
    QCOMPARE(page->Tabs()->currentIndex(), 1);
    QCOMPARE(page->Tabs()->tabText(1), QString("Search Files (*.txt) "));
    QCOMPARE(page->CurrentAdapter(), qobject_cast<ui::ListModelAdapter*>(page->SearchList()->model()));
    QCOMPARE(page->CurrentAdapter()->rowCount(), 3);
    for (int r = 0; r < 3; ++r)
      QCOMPARE(page->CurrentAdapter()->index(r, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    QCOMPARE(page->StatusText(), QString("Total 2.412 KB in 7 files, Selected 410.0 B in 4 files."));
    QCOMPARE(page->TreeModel()->IndexOf(sub).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    QCOMPARE(page->TreeModel()->IndexOf(docs).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::PartiallyChecked);

    // A file already ticked stays ticked.
    SearchOnPage(*page, [](Dlg& dlg) {
      TypeName(dlg, "y.jpg");
      Click(dlg.AutoSelectCheck());
    });
    QCOMPARE(CheckStateOf(y), CHECK_SELECTED);
    QCOMPARE(page->CurrentAdapter()->rowCount(), 1);

    // Nothing found: the tab keeps what it showed.
    SearchOnPage(*page, [](Dlg& dlg) { TypeName(dlg, "nothing like it"); });
    QCOMPARE(page->Tabs()->tabText(1), QString("Search Files (y.jpg) "));
    QCOMPARE(page->CurrentAdapter()->rowCount(), 1);

    const QString thirty = "012345678901234567890123456789";
    const QString thirtyOne = thirty + "0";
    SearchOnPage(*page, [thirty](Dlg& dlg) { TypeName(dlg, thirty); });
    QCOMPARE(page->Tabs()->tabText(1), "Search Files (" + thirty + ") ");
    SearchOnPage(*page, [thirtyOne](Dlg& dlg) { TypeName(dlg, thirtyOne); });
    QCOMPARE(page->Tabs()->tabText(1), "Search Files (" + thirtyOne.left(26) + "...)");
    QCOMPARE(page->CurrentAdapter()->rowCount(), 1);
    QCOMPARE(ui::SearchTabTitle(QString(30, u'\u00E9')), "Search Files (" + QString(30, u'\u00E9') + ") ");
  }

  // The demo disk's FAT32 volume scanned, "*.jpg" searched with auto select:
  // the search tab lists the deleted photo ticked, and a double click on it
  // opens its preview.
  void searchOnTheDemoDisk() {
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(uitest::MakeDemoDisk(work.path()));

    ui::CUndeleteMainFrame frame;
    ui::CUndeleteFileBrowserPage* browser = uitest::ScanDemoVolume(frame, work.path());
    QVERIFY(browser);

    QStringList locations;
    SearchOnPage(*browser, [&locations](Dlg& dlg) {
      locations = ComboTexts(dlg.LocationCombo());
      TypeName(dlg, "*.jpg");
      Click(dlg.AutoSelectCheck());
    });
    // The scanned volume is the folder selected: "(Anywhere)" and the volume.
    QCOMPARE(locations.size(), 2);
    QCOMPARE(locations.first(), QString("(Anywhere)"));
    QCOMPARE(locations.last(), ui::NodeDisplayName(browser->Root()->FirstChild()));
    QCOMPARE(browser->Tabs()->currentIndex(), 1);
    QCOMPARE(browser->Tabs()->tabText(1), QString("Search Files (*.jpg) "));
    ui::ListModelAdapter* adapter = browser->CurrentAdapter();
    QVERIFY(adapter->rowCount() >= 1);
    int photo = -1;
    for (int r = 0; r < adapter->rowCount(); ++r) {
      const QString name = adapter->index(r, ui::FileListModel::kColName).data().toString();
      QVERIFY2(name.endsWith(".jpg", Qt::CaseInsensitive), qPrintable(name));
      QCOMPARE(adapter->index(r, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
      if (name.endsWith("oliday at the sea.jpg")) photo = r;  // FAT keeps a deleted name without its first letter
    }
    QVERIFY(photo >= 0);
    QVERIFY(browser->StatusText().contains(QString("Selected ")));
    QVERIFY(!browser->StatusText().contains(QString("in 0 files.")));

    QString title;
    int tab = -1;
    ui::SetPreviewRunner([&](ui::DRFilePreviewDlg& dlg) {
      title = dlg.windowTitle();
      tab = dlg.Tabs()->currentIndex();
    });
    QTreeView* list = browser->SearchList();
    const QPoint at = list->visualRect(adapter->index(photo, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    ui::SetPreviewRunner({});
    QVERIFY2(title.endsWith("oliday at the sea.jpg"), qPrintable(title));
    QCOMPARE(tab, int(ui::DRFilePreviewDlg::kPictureTab));
    frame.Controller().GoHome();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

QTEST_MAIN(SearchDialogTests)
#include "search_dialog_tests.moc"
