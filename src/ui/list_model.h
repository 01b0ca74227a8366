// The model behind every list of the program (the volume list, the file
// lists), and the adapter that shows one in a Qt view.
//
// A list asks its model row by row and column by column; each column has a
// kind that says which operation gives its values and how it sorts.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace ui {

enum class ColumnKind {
  kText = 0,    // GetText
  kInt64 = 1,   // GetInt64 (sizes)
  kInt = 2,     // GetInt
  kCount = 3,   // GetCount, shown and compared by the column's custom type
  kOption = 4,  // GetOption / SetOption
  kDate = 5,    // GetDate
  kFixed = 7,   // drawn by the view (a button): not sortable
};

// Check states as the views know them.
inline constexpr int kNoCheckBox = -1;
inline constexpr int kUnchecked = 0;
inline constexpr int kChecked = 1;
inline constexpr int kPartlyChecked = 2;

// Row colours, as 0x00BBGGRR values.
inline constexpr uint32_t kDefaultTextColor = 0x1E1E1E;
QColor ColorFromColorRef(uint32_t colorRef);

class IListModel {
 public:
  virtual ~IListModel() = default;
  virtual int GetRowCount() const = 0;
  virtual bool IsGroupRow(int /*row*/) const { return false; }
  virtual QString GetText(int /*row*/, int /*column*/) const { return {}; }
  virtual int64_t GetInt64(int /*row*/, int /*column*/) const { return 0; }
  virtual int GetInt(int /*row*/, int /*column*/) const { return 0; }
  virtual int GetCount(int /*row*/, int /*column*/) const { return 0; }
  virtual int GetOption(int /*row*/, int /*column*/) const { return -1; }
  // A date and time as the file system holds it; invalid when unknown.
  virtual QDateTime GetDate(int /*row*/, int /*column*/) const { return {}; }
  virtual void SetOption(int /*row*/, int /*column*/, int /*value*/) {}
  // With folders first, folder rows sort ahead of the others.
  virtual bool IsFolder(int /*row*/) const { return false; }
  // The row's small icon; null for none. (The views of this platform take
  // icons, not indexes into a system image list.)
  virtual QIcon GetIcon(int /*row*/) const { return {}; }
  // kNoCheckBox, kUnchecked, kChecked or kPartlyChecked.
  virtual int GetCheckState(int /*row*/) const { return kNoCheckBox; }
  // The user clicked the row's check box.
  virtual void ToggleCheck(int /*row*/) {}
  virtual uint32_t GetTextColor(int /*row*/) const { return kDefaultTextColor; }
};

// How a kCount column shows and compares its values.
class IColumnCustomType {
 public:
  virtual ~IColumnCustomType() = default;
  virtual QString Format(int value) const = 0;
  virtual int Compare(int a, int b) const = 0;
};

// The "Files Count" column: "%d", or nothing for 0.
class FileCountCustomType : public IColumnCustomType {
 public:
  QString Format(int value) const override { return value == 0 ? QString() : QString::number(value); }
  int Compare(int a, int b) const override { return a < b ? -1 : (a > b ? 1 : 0); }
};

struct ListColumn {
  int id = 0;  // what the model's operations receive as `column`
  QString header;
  ColumnKind kind = ColumnKind::kText;
  int width = 100;
  std::shared_ptr<IColumnCustomType> customType;  // kCount columns
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// Shows an IListModel in a QTableView or QTreeView. The adapter owns the
// model and its own row order: sort() orders rows by a column (folders
// first when asked) without asking the model more than once per row, and
// every row the view asks for goes through that order. Check boxes are in
// column 0; a click there calls ToggleCheck and repaints every row, since
// one toggle can change others.
class ListModelAdapter : public QAbstractTableModel {
  Q_OBJECT

 public:
  ListModelAdapter(std::unique_ptr<IListModel> model, std::vector<ListColumn> columns, QObject* parent = nullptr);
  ~ListModelAdapter() override;

  IListModel& Model() const { return *model_; }
  const std::vector<ListColumn>& Columns() const { return columns_; }
  // The model's row shown at a view row, and back (-1 when not shown).
  int ModelRow(int viewRow) const;
  int ViewRow(int modelRow) const;
  void SetFoldersFirst(bool on) { foldersFirst_ = on; }
  // Re-reads everything (the model changed under the adapter), keeping the order's column.
  void Refresh();
  // Repaints every row's check box, colour and values (after a selection change).
  void RepaintAll();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // Emitted after a check box click went to the model.
  Q_SIGNALS : void checkToggled(int modelRow);

 private:
  void ResetOrder();

  std::unique_ptr<IListModel> model_;
  std::vector<ListColumn> columns_;
  std::vector<int> order_;  // view row -> model row; empty: identity
  std::vector<int> inverse_;
  bool foldersFirst_ = true;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace ui
