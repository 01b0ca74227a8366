// The browser's list models on their own, linked without any page: the
// folder tree and the file list over the sample tree hold to the item-model
// contract, and the list's rows show sizes, counts, conditions, dates and
// colours as the user reads them.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <QtTest>

#include <map>
#include <memory>
#include <vector>

#include "ui/file_list_model.h"
#include "ui/folder_tree_model.h"
#include "ui/list_model.h"

#include "test_tree.h"

namespace {

using testtree::SampleTree;

int ViewRowOf(ui::ListModelAdapter* adapter, const QString& name) {
  for (int r = 0; r < adapter->rowCount(); ++r)
    if (adapter->data(adapter->index(r, ui::FileListModel::kColName)).toString() == name) return r;
  return -1;
}

}  // namespace

class UiModelTests : public QObject {
  Q_OBJECT

 private slots:
  // Both models hold to the item-model contract, the tree opened all the way.
  void modelsKeepTheContract() {
    SampleTree t;
    ui::FolderTreeModel tree(t.root.get());
    QAbstractItemModelTester treeTester(&tree, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(tree.rowCount(tree.IndexOf(t.vol)), 2);  // Docs and Empty: no files in the tree
    QCOMPARE(tree.IndexOf(t.sub).parent(), tree.IndexOf(t.docs));
    QVERIFY(!tree.IndexOf(t.a).isValid());
    QVERIFY(!tree.hasChildren(tree.IndexOf(t.empty)));
    // A tick repaints every check box shown, under the tester's eye.
    QVERIFY(tree.setData(tree.IndexOf(t.docs), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(tree.IndexOf(t.vol).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::PartiallyChecked);

    auto types = std::make_shared<ui::FileTypeCache>();
    ui::ListModelAdapter list(std::make_unique<ui::FileListModel>(t.root.get(), t.vol, types),
                              ui::FileListModel::Columns());
    QAbstractItemModelTester listTester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    list.sort(ui::FileListModel::kColSize, Qt::DescendingOrder);
    ui::ListModelAdapter none(std::make_unique<ui::FileListModel>(t.root.get(), std::vector<CFileNode*>{}, types),
                              ui::FileListModel::Columns());
    QAbstractItemModelTester noneTester(&none, QAbstractItemModelTester::FailureReportingMode::QtTest);
  }

  // A folder row totals every file below it at any depth; an empty folder
  // shows 0 and no count, a file no count. Colours, condition and dates per row.
  void rowValues() {
    SampleTree t;
    ui::FileListModel vol(t.root.get(), t.vol, std::make_shared<ui::FileTypeCache>());
    ui::ListModelAdapter adapter(
        std::make_unique<ui::FileListModel>(t.root.get(), t.vol, std::make_shared<ui::FileTypeCache>()),
        ui::FileListModel::Columns());
    auto cell = [&](const QString& name, int column) {
      return adapter.data(adapter.index(ViewRowOf(&adapter, name), column)).toString();
    };
    QCOMPARE(cell("Docs", ui::FileListModel::kColSize), QString("600.0 B"));
    QCOMPARE(cell("Docs", ui::FileListModel::kColFilesCount), QString("3"));
    QCOMPARE(cell("Empty", ui::FileListModel::kColSize), QString("0.000 B"));
    QCOMPARE(cell("Empty", ui::FileListModel::kColFilesCount), QString());
    QCOMPARE(cell("z.bin", ui::FileListModel::kColFilesCount), QString());
    QCOMPARE(cell("z.bin", ui::FileListModel::kColSize), QString("50.00 B"));
    QCOMPARE(cell("z.bin", ui::FileListModel::kColCondition), QString("intact"));
    QCOMPARE(cell("Docs", ui::FileListModel::kColCondition), QString());
    QCOMPARE(cell("z.bin", ui::FileListModel::kColModified),
             QLocale().toString(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8)), QLocale::ShortFormat));
    QCOMPARE(cell("z.bin", ui::FileListModel::kColCreated), QString());  // 0: not known
    QVERIFY(!cell("y.jpg", ui::FileListModel::kColType).isEmpty());
    QVERIFY(!adapter.data(adapter.index(ViewRowOf(&adapter, "y.jpg"), 0), Qt::DecorationRole).isNull());
    // Docs holds a file two levels down: the count is of files at any depth.
    ui::FileListModel docs(t.root.get(), t.docs, nullptr);
    QCOMPARE(docs.GetCount(2, ui::FileListModel::kColFilesCount), 1);  // Sub
    QCOMPARE(docs.GetText(2, ui::FileListModel::kColName), QString("Sub"));
    QCOMPARE(vol.GetCount(0, ui::FileListModel::kColFilesCount), 3);

    const std::map<QString, uint32_t> colours = {
        {"a.txt", 0x1E1E1E}, {"b.doc", ui::kCompressedTextColor}, {"Sub", 0x1E1E1E}};
    for (int row = 0; row < docs.GetRowCount(); ++row)
      QCOMPARE(docs.GetTextColor(row), colours.at(docs.GetText(row, 0)));
    ui::FileListModel subList(t.root.get(), t.sub, nullptr);
    QCOMPARE(subList.GetTextColor(0), ui::kEncryptedTextColor);
    QCOMPARE(subList.GetText(0, ui::FileListModel::kColCondition), QString("partly overwritten"));
    QCOMPARE(ui::ColorFromColorRef(ui::kCompressedTextColor), QColor(Qt::blue));
  }
};

QTEST_MAIN(UiModelTests)
#include "ui_model_tests.moc"
