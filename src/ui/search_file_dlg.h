// "Search files": lists the found files below a chosen folder by name mask,
// and optionally by type, date, size and case, ticking them when asked. The
// dialog only collects what the user wants; the search engine
// (search/search_files.h) decides what matches.
#pragma once

#include <QAbstractSpinBox>
#include <QDialog>
#include <QIcon>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

#include "model/file_node.h"
#include "search/search_files.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;

namespace ui {

// One entry of the type list.
struct FileTypeEntry {
  QString name;        // the type's name; empty for the first two entries
  QString extensions;  // ".htm;.html" (each with its dot), or "*"
  QIcon icon;
};

// The file types this machine's MIME database knows: entry 0 stands for all
// files and entry 1 for a file of any type (both "*"), then one entry per type
// name in code-unit order of the names, with the extensions of every MIME
// type of that name. Names and lists are cut to what the search takes. Built
// on first use and kept until the program ends; user-interface thread only.
const std::vector<FileTypeEntry>& FileTypeList();
// What the type list shows for entry `index` in the language in force.
QString FileTypeDisplayName(size_t index);

// The title of the search tab for a search text: the whole text up to 30
// characters, else its first 26 and "...".
QString SearchTabTitle(const QString& searchText);

// A whole number with a spinner. The arrows stay within [min, max]; typing
// takes any whole number, so that OK can refuse one out of range with its
// own message rather than silently clamping it.
class RangeEdit : public QAbstractSpinBox {
  Q_OBJECT

 public:
  RangeEdit(qint64 min, qint64 max, qint64 value, QWidget* parent = nullptr);

  qint64 Minimum() const { return min_; }
  qint64 Maximum() const { return max_; }
  // The typed number; nullopt when the text is no whole number.
  std::optional<qint64> Value() const;
  void SetValue(qint64 value);

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;

 protected:
  StepEnabled stepEnabled() const override;

 private:
  qint64 min_;
  qint64 max_;
};

class CSearchFileDlg : public QDialog {
  Q_OBJECT

 public:
  // The criteria that open a pane of their own, in the dialog's order.
  enum Criterion { kType = 0, kDate = 1, kSize = 2, kOther = 3 };
  // The date pane's choices.
  enum DateChoice { kLastMonths = 0, kLastDays = 1, kRange = 2 };

  // Searches below `start` (or a folder above it that the user picks),
  // ticking through `root`; the files found are appended to `results`.
  CSearchFileDlg(CFileNode* start, CFileSystemNode* root, std::vector<CFileNode*>* results, QWidget* parent = nullptr);

  // After OK: the name text, or the chosen type's name when the type
  // criterion was on; "*" for an empty name.
  QString SearchText() const { return searchText_; }
  // The fields of the last search that ran (tests).
  const SearchFields& LastFields() const { return fields_; }

  // Ticks the four criterion checks, opening every pane (screenshots).
  void ShowAllPanes();

  // The parts of the dialog, for tests and the screenshots.
  QLineEdit* NameEdit() const { return name_; }
  QCheckBox* AutoSelectCheck() const { return autoSelect_; }
  QComboBox* LocationCombo() const { return location_; }
  // The node a location entry searches below.
  CFileNode* LocationNode(int index) const;
  QCheckBox* CriterionCheck(Criterion criterion) const { return checks_[criterion]; }
  QWidget* CriterionPane(Criterion criterion) const { return panes_[criterion]; }
  QComboBox* TypeCombo() const { return type_; }
  QComboBox* DateKindCombo() const { return dateKind_; }
  QRadioButton* DateChoiceRadio(DateChoice choice) const { return dateChoice_[choice]; }
  RangeEdit* MonthsEdit() const { return months_; }
  RangeEdit* DaysEdit() const { return days_; }
  QDateEdit* FromDate() const { return fromDate_; }
  QTimeEdit* FromTime() const { return fromTime_; }
  QDateEdit* ToDate() const { return toDate_; }
  QTimeEdit* ToTime() const { return toTime_; }
  QComboBox* SizeKindCombo() const { return sizeKind_; }
  RangeEdit* SizeEdit() const { return size_; }
  QCheckBox* CaseSensitiveCheck() const { return caseSensitive_; }
  QCheckBox* IncludeEncryptedCheck() const { return includeEncrypted_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  QWidget* MakeBasicPane();
  QWidget* MakeCheckPane(Criterion criterion, const QString& text);
  QWidget* MakeTypePane();
  QWidget* MakeDatePane();
  QWidget* MakeSizePane();
  QWidget* MakeOtherPane();
  void FillLocations();
  void OnOk();
  // The value of a range edit, or nullopt after its refusal was shown.
  std::optional<qint64> CheckedValue(RangeEdit* edit);

  CFileNode* start_;
  CFileSystemNode* root_;
  std::vector<CFileNode*>* results_;
  std::vector<CFileNode*> locations_;
  SearchFields fields_;
  QString searchText_;

  QLineEdit* name_ = nullptr;
  QCheckBox* autoSelect_ = nullptr;
  QComboBox* location_ = nullptr;
  QCheckBox* checks_[4] = {};
  QWidget* panes_[4] = {};
  QComboBox* type_ = nullptr;
  QComboBox* dateKind_ = nullptr;
  QRadioButton* dateChoice_[3] = {};
  RangeEdit* months_ = nullptr;
  RangeEdit* days_ = nullptr;
  QDateEdit* fromDate_ = nullptr;
  QTimeEdit* fromTime_ = nullptr;
  QDateEdit* toDate_ = nullptr;
  QTimeEdit* toTime_ = nullptr;
  QComboBox* sizeKind_ = nullptr;
  RangeEdit* size_ = nullptr;
  QCheckBox* caseSensitive_ = nullptr;
  QCheckBox* includeEncrypted_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace ui
