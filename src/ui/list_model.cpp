/*
 * Shows an IListModel through Qt's table-model interface. Every view request maps its view row to
 * a model row through order_, then the column's kind picks which getter answers. sort() reads each
 * row's key once, stable-sorts row numbers (folders first when enabled), and keeps the permutation
 * and its inverse. It then moves persistent indexes so that selections stay on their rows. Refresh
 * drops the order and reapplies the last sort column, and setData sends check clicks to
 * ToggleCheck and option edits to SetOption.
 */
#include "ui/list_model.h"

#include <QLocale>

#include <algorithm>
#include <limits>
#include <numeric>

#include "common/format.h"

namespace ui {

// The low byte is red: 0x1E1E1E gives (30,30,30), and 0x0000FF gives pure red.
QColor ColorFromColorRef(uint32_t colorRef) {
  return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                static_cast<int>((colorRef >> 16) & 0xFF));
}

ListModelAdapter::ListModelAdapter(std::unique_ptr<IListModel> model, std::vector<ListColumn> columns,
                                   QObject* parent)
    : QAbstractTableModel(parent), model_(std::move(model)), columns_(std::move(columns)) {}

ListModelAdapter::~ListModelAdapter() = default;

// Rows outside the model's count give -1. A row past order_'s end, which happens when the model
// grew since the last sort, also gives -1 until Refresh.
int ListModelAdapter::ModelRow(int viewRow) const {
  if (viewRow < 0 || viewRow >= model_->GetRowCount()) return -1;
  if (order_.empty()) return viewRow;
  return static_cast<size_t>(viewRow) < order_.size() ? order_[static_cast<size_t>(viewRow)] : -1;
}

int ListModelAdapter::ViewRow(int modelRow) const {
  if (modelRow < 0 || modelRow >= model_->GetRowCount()) return -1;
  if (inverse_.empty()) return modelRow;
  return static_cast<size_t>(modelRow) < inverse_.size() ? inverse_[static_cast<size_t>(modelRow)] : -1;
}

// Both vectors empty means the identity order.
void ListModelAdapter::ResetOrder() {
  order_.clear();
  inverse_.clear();
}

// The order is cleared inside the reset so views drop every cached row. The remembered sort runs
// afterwards because it emits its own layout signals.
void ListModelAdapter::Refresh() {
  beginResetModel();
  ResetOrder();
  endResetModel();
  if (sortColumn_ >= 0) sort(sortColumn_, sortOrder_);
}

// With no rows, index(rows - 1, …) would be invalid, so nothing is emitted.
void ListModelAdapter::RepaintAll() {
  const int rows = rowCount();
  if (rows == 0) return;
  Q_EMIT dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
}

int ListModelAdapter::rowCount(const QModelIndex& parent) const {
  // A negative count from the model reads as an empty list.
  return parent.isValid() ? 0 : std::max(0, model_->GetRowCount());
}

int ListModelAdapter::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ListModelAdapter::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= columnCount()) return {};
  const int row = ModelRow(index.row());
  if (row < 0) return {};
  const ListColumn& column = columns_[static_cast<size_t>(index.column())];
  switch (role) {
    // Tooltips repeat the display text.
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      switch (column.kind) {
        case ColumnKind::kText:
          return model_->GetText(row, column.id);
        case ColumnKind::kInt64:
          // The value is reinterpreted as unsigned and shown as size text.
          return QString::fromStdString(FormatSizeText(static_cast<uint64_t>(model_->GetInt64(row, column.id))));
        case ColumnKind::kInt:
          return model_->GetInt(row, column.id);
        case ColumnKind::kCount: {
          const int n = model_->GetCount(row, column.id);
          return column.customType ? column.customType->Format(n) : QString::number(n);
        }
        case ColumnKind::kOption:
          return model_->GetOption(row, column.id);
        case ColumnKind::kDate: {
          const QDateTime date = model_->GetDate(row, column.id);
          // The text follows the default QLocale, not the system's own.
          return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString();
        }
        case ColumnKind::kFixed:
          return {};  // the view draws these cells itself
      }
      return {};
    case Qt::DecorationRole:
      // Only column 0 carries the row's icon.
      if (index.column() == 0) {
        const QIcon icon = model_->GetIcon(row);
        if (!icon.isNull()) return icon;
      }
      return {};
    case Qt::CheckStateRole: {
      if (index.column() != 0) return {};
      switch (model_->GetCheckState(row)) {
        case kUnchecked:
          return Qt::Unchecked;
        case kChecked:
          return Qt::Checked;
        case kPartlyChecked:
          return Qt::PartiallyChecked;
        // kNoCheckBox and any unknown state show no check box.
        default:
          return {};
      }
    }
    case Qt::ForegroundRole:
      // The colour is per row, so every column of a row shares it.
      return ColorFromColorRef(model_->GetTextColor(row));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(column.alignment);
    default:
      return {};
  }
}

bool ListModelAdapter::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid()) return false;
  const int row = ModelRow(index.row());
  if (row < 0) return false;
  const ListColumn& column = columns_[static_cast<size_t>(index.column())];
  if (role == Qt::CheckStateRole && index.column() == 0) {
    // Rows without a check box refuse the click, which leaves the model untouched.
    if (model_->GetCheckState(row) == kNoCheckBox) return false;
    model_->ToggleCheck(row);
    // Every row is repainted, since one toggle can change others. The signal carries the model
    // row, not the view row.
    RepaintAll();
    Q_EMIT checkToggled(row);
    return true;
  }
  if (role == Qt::EditRole && column.kind == ColumnKind::kOption) {
    // Only the edited cell is announced as changed.
    model_->SetOption(row, column.id, value.toInt());
    Q_EMIT dataChanged(index, index);
    return true;
  }
  return false;
}

QVariant ListModelAdapter::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) return columns_[static_cast<size_t>(section)].header;
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return {};
}

Qt::ItemFlags ListModelAdapter::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const int row = ModelRow(index.row());
  // Only rows with a check box are checkable, and only in column 0. kOption columns alone are
  // editable.
  if (index.column() == 0 && row >= 0 && model_->GetCheckState(row) != kNoCheckBox) f |= Qt::ItemIsUserCheckable;
  if (columns_[static_cast<size_t>(index.column())].kind == ColumnKind::kOption) f |= Qt::ItemIsEditable;
  return f;
}

void ListModelAdapter::sort(int columnIndex, Qt::SortOrder order) {
  if (columnIndex < 0 || columnIndex >= columnCount()) return;
  const ListColumn& column = columns_[static_cast<size_t>(columnIndex)];
  // A click on a kFixed column leaves the previous sort column and order in place.
  if (column.kind == ColumnKind::kFixed) return;
  // The column is remembered before the empty check, so a later Refresh sorts by it once rows
  // exist.
  sortColumn_ = columnIndex;
  sortOrder_ = order;
  const int rows = model_->GetRowCount();
  if (rows <= 0) return;

  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Persistent indexes are saved as model rows before order_ changes, so they can be found again
  // through the new inverse.
  const QModelIndexList before = persistentIndexList();
  std::vector<int> modelRowsBefore;
  modelRowsBefore.reserve(static_cast<size_t>(before.size()));
  for (const QModelIndex& i : before) modelRowsBefore.push_back(ModelRow(i.row()));

  // One value per row, read once; then a stable sort of row numbers.
  const auto n = static_cast<size_t>(rows);
  std::vector<int> rowsInOrder(n);
  std::iota(rowsInOrder.begin(), rowsInOrder.end(), 0);
  // Without folders first, every flag stays 0, and byFolder falls through to the key comparison.
  std::vector<char> folder(n, 0);
  if (foldersFirst_)
    for (size_t r = 0; r < n; ++r) folder[r] = model_->IsFolder(static_cast<int>(r)) ? 1 : 0;
  const bool descending = order == Qt::DescendingOrder;
  // Folders lead in both directions, because descending flips only the comparison. Ascending by
  // name, a folder "zeta" still precedes a file "alpha".
  auto byFolder = [&](int a, int b, int compared) {
    if (folder[static_cast<size_t>(a)] != folder[static_cast<size_t>(b)]) return folder[static_cast<size_t>(a)] > 0;
    return descending ? compared > 0 : compared < 0;
  };
  switch (column.kind) {
    case ColumnKind::kText: {
      std::vector<QString> keys(n);
      for (size_t r = 0; r < n; ++r) keys[r] = model_->GetText(static_cast<int>(r), column.id);
      std::stable_sort(rowsInOrder.begin(), rowsInOrder.end(), [&](int a, int b) {
        return byFolder(a, b,
                        QString::compare(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)],
                                         Qt::CaseInsensitive));
      });
      break;
    }
    case ColumnKind::kDate: {
      std::vector<qint64> keys(n);
      for (size_t r = 0; r < n; ++r) {
        const QDateTime d = model_->GetDate(static_cast<int>(r), column.id);
        // Unknown dates get the smallest key, so they come first ascending and last descending.
        keys[r] = d.isValid() ? d.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
      }
      std::stable_sort(rowsInOrder.begin(), rowsInOrder.end(), [&](int a, int b) {
        const qint64 x = keys[static_cast<size_t>(a)], y = keys[static_cast<size_t>(b)];
        return byFolder(a, b, x < y ? -1 : (x > y ? 1 : 0));
      });
      break;
    }
    default: {
      std::vector<int64_t> keys(n);
      for (size_t r = 0; r < n; ++r) {
        const int row = static_cast<int>(r);
        switch (column.kind) {
          case ColumnKind::kInt64: keys[r] = model_->GetInt64(row, column.id); break;
          case ColumnKind::kInt: keys[r] = model_->GetInt(row, column.id); break;
          case ColumnKind::kCount: keys[r] = model_->GetCount(row, column.id); break;
          case ColumnKind::kOption: keys[r] = model_->GetOption(row, column.id); break;
          default: keys[r] = 0; break;
        }
      }
      // The custom Compare applies only to kCount columns, and it receives the keys narrowed back
      // to int.
      const IColumnCustomType* custom = column.kind == ColumnKind::kCount ? column.customType.get() : nullptr;
      std::stable_sort(rowsInOrder.begin(), rowsInOrder.end(), [&](int a, int b) {
        const int64_t x = keys[static_cast<size_t>(a)], y = keys[static_cast<size_t>(b)];
        const int compared = custom ? custom->Compare(static_cast<int>(x), static_cast<int>(y))
                                    : (x < y ? -1 : (x > y ? 1 : 0));
        return byFolder(a, b, compared);
      });
      break;
    }
  }
  order_ = std::move(rowsInOrder);
  inverse_.assign(n, 0);
  // The inverse maps model row to view row. For example, order_ {2,0,1} gives inverse_ {1,2,0}.
  for (size_t v = 0; v < n; ++v) inverse_[static_cast<size_t>(order_[v])] = static_cast<int>(v);

  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    const int viewRow = ViewRow(modelRowsBefore[static_cast<size_t>(i)]);
    // A saved row that no longer maps becomes an invalid index, which drops that persistent index.
    after.push_back(viewRow < 0 ? QModelIndex() : index(viewRow, before[i].column()));
  }
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace ui
