/*
 * Builds the modal file search dialog and runs the search from it. The name box and the location
 * list are always shown. Four check boxes each show or hide a pane for type, date, size or other
 * options, and the fixed-size layout makes the window grow and shrink with them. The type list is
 * built once from the system's MIME database; the type combo box and OnOk share it through
 * matching indexes. OnOk turns the widgets into SearchFields, checks the numbers, runs SearchFiles
 * from the chosen location, optionally ticks what was found, and appends the results for the
 * caller before accepting.
 */
#include "ui/search_file_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <map>

#include "common/filetime.h"
#include "diag/log.h"
#include "search/file_mask.h"
#include "ui/file_list_model.h"
#include "ui/message_box.h"
#include "ui/texts.h"
#include "ui/ui_text.h"

namespace ui {
namespace {

constexpr int kAllFilesText = 204;     // "(All Files)"
constexpr int kAnyFileText = 205;      // "File"
constexpr int kUnknownTypeText = 206;  // "Unknown Type Name"
constexpr int kCaptionText = 200;      // "Search files"
constexpr int kNothingFoundText = 201;
constexpr int kAnywhereText = 324;
constexpr int kRootText = 209;
constexpr int kDateTexts[] = {197, 198, 199};  // modified, created, accessed
constexpr int kSizeTexts[] = {202, 203};       // smaller than, bigger than

// A month is counted as 30 days, in 100-ns units.
constexpr uint64_t kTicksPerDay = 864'000'000'000ULL;
// 30 × 864,000,000,000 = 25,920,000,000,000 ticks.
constexpr uint64_t kTicksPerMonth = 30 * kTicksPerDay;

// A search text longer than 30 units shows only its first 26 and "..." in the tab title.
constexpr int kMaxTitleText = 30;
constexpr int kTitleTextCut = 26;
// Longer type names than this are a sign of a broken MIME entry: logged.
constexpr qsizetype kSuspectTypeName = 1024;

// The left indent of the optional panes under their check boxes.
constexpr int kPaneIndent = 22;
constexpr int kColumnWidth = 400;

// At most `units` UTF-16 units, never half a surrogate pair.
QString CutToUnits(const QString& text, qsizetype units) {
  // Example: "ab" followed by an emoji is four units. Cut to 3, the third unit is a high
  // surrogate, so only "ab" is kept.
  if (text.size() <= units) return text;
  qsizetype keep = units;
  if (keep > 0 && text.at(keep - 1).isHighSurrogate()) --keep;
  return text.left(keep);
}

QIcon TypeIcon(const QMimeType& type) {
  // The icon falls back from the type's icon name, to its generic icon name, to the style's file
  // icon; with no style the final fallback is a null icon.
  QStyle* style = QApplication::style();
  const QIcon fallback = style != nullptr ? style->standardIcon(QStyle::SP_FileIcon) : QIcon();
  if (!type.isValid()) return fallback;
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
  return icon.isNull() ? fallback : icon;
}

std::vector<FileTypeEntry> BuildFileTypeList() {
  QMimeDatabase database;
  std::vector<FileTypeEntry> list;
  // Indexes 0 and 1 are the two any-file rows, both matching "*". Their names are empty, so
  // FileTypeDisplayName gives them their texts.
  const QIcon anyFile = TypeIcon(database.mimeTypeForName(QStringLiteral("application/octet-stream")));
  list.push_back({QString(), QStringLiteral("*"), anyFile});
  list.push_back({QString(), QStringLiteral("*"), anyFile});

  // QString's ordering compares UTF-16 code units, as the list is to be ordered.
  std::map<QString, FileTypeEntry> byName;
  for (const QMimeType& type : database.allMimeTypes()) {
    // Folders, sockets and devices are no files to look for.
    if (type.name().startsWith(QLatin1String("inode/"))) continue;
    const QStringList suffixes = type.suffixes();
    if (suffixes.isEmpty()) continue;
    QString name = type.comment();
    if (name.size() > kSuspectTypeName) LogTextA(LOG_WARNING, "ext name is too more.");
    // A lower-case ASCII first letter is capitalised, so these names show and sort among the
    // capitalised ones.
    if (!name.isEmpty() && name.at(0) >= u'a' && name.at(0) <= u'z') name[0] = name.at(0).toUpper();
    // The cut comes after capitalising, so two types whose names differ only past the cut share
    // one entry.
    name = CutToUnits(name, static_cast<qsizetype>(kMaxSearchTypeName));

    // Types with the same name share one entry: the first type's icon is kept, and later types
    // only add extensions.
    auto [it, added] = byName.try_emplace(name);
    FileTypeEntry& entry = it->second;
    if (added) {
      entry.name = name;
      entry.icon = TypeIcon(type);
    }
    // The extensions are kept as one ";"-joined string, and the list of those already present is
    // rebuilt from it.
    QStringList known = entry.extensions.isEmpty() ? QStringList() : entry.extensions.split(u';');
    for (const QString& suffix : suffixes) {
      const QString extension = u'.' + suffix;
      if (known.contains(extension, Qt::CaseInsensitive)) continue;  // "*.C" and "*.c" find the same files
      // A list that is full takes no further extension rather than half of one.
      const qsizetype grown = entry.extensions.size() + (entry.extensions.isEmpty() ? 0 : 1) + extension.size();
      if (grown > static_cast<qsizetype>(kMaxSearchTypeExtensions)) break;
      if (!entry.extensions.isEmpty()) entry.extensions += u';';
      entry.extensions += extension;
      known << extension;
    }
  }
  list.reserve(list.size() + byName.size());
  for (auto& [name, entry] : byName)
    if (!entry.extensions.isEmpty()) list.push_back(std::move(entry));
  return list;
}

// A found file's folder as the user knows it: the names from the volume
// down, the made-up root above the volumes left out.
QString FoundPath(const CFileNode* node) {
  QStringList names;
  for (const CFileNode* n = node; n != nullptr; n = n->Parent()) {
    const QString name = NodeDisplayName(n);
    // Only a topmost node carrying the made-up root's name is skipped; a node with that name
    // further down stays in the path.
    if (n->Parent() == nullptr && name == Text(kRootText)) break;
    names.prepend(name);
  }
  // Example: a volume "C:" holding folder "Docs" gives "C:/Docs".
  return names.join(u'/');
}

uint64_t NowFileTime() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The current time in whole seconds since the Unix epoch, converted to file-time units.
  return filetime::FromUnix(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

// A date and a time as they are, without a time-zone conversion: the found
// files' times are compared as their file systems stored them.
uint64_t FileTimeOf(const QDate& date, const QTime& time) {
  const std::optional<uint64_t> ft =
      filetime::FromCivil({date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), 0});
  // A date that the conversion rejects gives 0.
  return ft.value_or(0);
}

QLabel* Label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

// Restores the cursor however the search ends.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  // Copying is forbidden, so each override is restored exactly once.
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

const std::vector<FileTypeEntry>& FileTypeList() {
  // Built on the first call only; later calls reuse the same list.
  static const std::vector<FileTypeEntry> list = BuildFileTypeList();
  return list;
}

QString FileTypeDisplayName(size_t index) {
  const std::vector<FileTypeEntry>& list = FileTypeList();
  if (index == 0) return Text(kAllFilesText);
  if (index == 1) return Text(kAnyFileText);
  // An index past the list, or an entry with an empty name, shows the unknown-type text.
  if (index >= list.size() || list[index].name.isEmpty()) return Text(kUnknownTypeText);
  return list[index].name;
}

QString SearchTabTitle(const QString& searchText) {
  if (searchText.size() > kMaxTitleText)
    return UiFormat("Search Files (%s...)", {CutToUnits(searchText, kTitleTextCut)});
  return UiFormat("Search Files (%s) ", {searchText});
}

// --- RangeEdit ---

RangeEdit::RangeEdit(qint64 min, qint64 max, qint64 value, QWidget* parent)
    : QAbstractSpinBox(parent), min_(min), max_(max) {
  SetValue(value);
}

std::optional<qint64> RangeEdit::Value() const {
  bool ok = false;
  // Returns none when the text is not an integer. A number outside the range is still returned,
  // and CheckedValue checks the range.
  const qint64 value = text().trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

void RangeEdit::SetValue(qint64 value) { lineEdit()->setText(QString::number(value)); }

void RangeEdit::stepBy(int steps) {
  // Empty or unreadable text steps from the minimum, and the result stays within min and max.
  const qint64 value = std::clamp(Value().value_or(min_) + steps, min_, max_);
  SetValue(value);
  lineEdit()->selectAll();
}

QValidator::State RangeEdit::validate(QString& input, int&) const {
  // Twelve digits are far more than any range here and keep the number in 64 bits.
  static const QRegularExpression kNumber(QStringLiteral("^-?[0-9]{0,12}$"));
  // Up to 12 digits with an optional minus sign pass the pattern. "" and "-" are Intermediate, so
  // the user can keep typing.
  if (!kNumber.match(input).hasMatch()) return QValidator::Invalid;
  bool number = false;
  input.toLongLong(&number);
  return number ? QValidator::Acceptable : QValidator::Intermediate;
}

QAbstractSpinBox::StepEnabled RangeEdit::stepEnabled() const {
  // The arrows are enabled only in the directions that stay in range.
  const qint64 value = Value().value_or(min_);
  StepEnabled enabled = StepNone;
  if (value < max_) enabled |= StepUpEnabled;
  if (value > min_) enabled |= StepDownEnabled;
  return enabled;
}

// --- CSearchFileDlg ---

CSearchFileDlg::CSearchFileDlg(CFileNode* start, CFileSystemNode* root, std::vector<CFileNode*>* results,
                               QWidget* parent)
    : QDialog(parent), start_(start), root_(root), results_(results) {
  setWindowTitle(Text(kCaptionText));
  setModal(true);

  auto* column = new QVBoxLayout(this);
  // The dialog is as tall as the panes shown: opening or closing one lays
  // the column out again and the window follows.
  column->setSizeConstraint(QLayout::SetFixedSize);
  column->setSpacing(2);
  column->addWidget(MakeBasicPane());
  const QString checkTexts[] = {UiText("Type"), UiText("Date"), UiText("Size"), UiText("Other Parameters:")};
  // checkTexts and makers are indexed by Criterion from kType to kOther, so they must stay in that
  // order.
  QWidget* (CSearchFileDlg::*makers[])() = {&CSearchFileDlg::MakeTypePane, &CSearchFileDlg::MakeDatePane,
                                            &CSearchFileDlg::MakeSizePane, &CSearchFileDlg::MakeOtherPane};
  for (int c = kType; c <= kOther; ++c) {
    // Each check box row is added just above the pane it controls, and the pane starts hidden.
    column->addWidget(MakeCheckPane(static_cast<Criterion>(c), checkTexts[c]));
    panes_[c] = (this->*makers[c])();
    panes_[c]->setVisible(false);
    column->addWidget(panes_[c]);
  }

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  column->addSpacing(6);
  column->addWidget(line);
  ok_ = new QPushButton(UiText("OK"), this);
  cancel_ = new QPushButton(UiText("Cancel"), this);
  ok_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  column->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, &CSearchFileDlg::OnOk);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  // The locations depend on start_, which is set before the constructor body runs.
  FillLocations();
  name_->setFocus();
}

QWidget* CSearchFileDlg::MakeBasicPane() {
  auto* pane = new QWidget(this);
  pane->setFixedWidth(kColumnWidth);
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 4);
  name_ = new QLineEdit(pane);
  name_->setMaxLength(static_cast<int>(kMaxSearchNameText));
  auto* nameLabel = Label(UiText("File Name, part of file name or file mask:"), pane);
  nameLabel->setBuddy(name_);
  autoSelect_ = new QCheckBox(UiText("Auto select files"), pane);
  location_ = new QComboBox(pane);
  location_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto* locationLabel = Label(UiText("Search location:"), pane);
  locationLabel->setBuddy(location_);
  auto* more = Label(UiText("Additional Search Parameters:"), pane);
  QFont bold = more->font();
  bold.setBold(true);
  more->setFont(bold);

  layout->addWidget(nameLabel);
  layout->addWidget(name_);
  layout->addWidget(autoSelect_);
  layout->addSpacing(4);
  layout->addWidget(locationLabel);
  layout->addWidget(location_);
  layout->addSpacing(8);
  layout->addWidget(more);
  return pane;
}

QWidget* CSearchFileDlg::MakeCheckPane(Criterion criterion, const QString& text) {
  auto* pane = new QWidget(this);
  auto* layout = new QHBoxLayout(pane);
  layout->setContentsMargins(0, 2, 0, 2);
  checks_[criterion] = new QCheckBox(text, pane);
  layout->addWidget(checks_[criterion]);
  layout->addStretch(1);
  connect(checks_[criterion], &QCheckBox::toggled, this,
          [this, criterion](bool on) { panes_[criterion]->setVisible(on); });
  return pane;
}

QWidget* CSearchFileDlg::MakeTypePane() {
  auto* pane = new QWidget(this);
  auto* layout = new QHBoxLayout(pane);
  layout->setContentsMargins(kPaneIndent, 0, 0, 4);
  type_ = new QComboBox(pane);
  type_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  type_->setMaxVisibleItems(20);
  const std::vector<FileTypeEntry>& list = FileTypeList();
  // Each combo index equals its index in FileTypeList, which OnOk relies on.
  for (size_t i = 0; i < list.size(); ++i) type_->addItem(list[i].icon, FileTypeDisplayName(i));
  type_->setCurrentIndex(0);
  layout->addWidget(type_, 1);
  return pane;
}

QWidget* CSearchFileDlg::MakeDatePane() {
  auto* pane = new QWidget(this);
  auto* layout = new QGridLayout(pane);
  layout->setContentsMargins(kPaneIndent, 0, 0, 4);
  layout->setHorizontalSpacing(6);
  dateKind_ = new QComboBox(pane);
  for (int id : kDateTexts) dateKind_->addItem(Text(id));
  layout->addWidget(dateKind_, 0, 0, 1, 2);

  // The radio buttons share the pane, so checking one unchecks the others.
  for (int c = kLastMonths; c <= kRange; ++c)
    dateChoice_[c] = new QRadioButton(c == kRange ? UiText("from") : UiText("in last"), pane);
  // Months range from 1 to 120 and days from 1 to 31; both start at 1.
  months_ = new RangeEdit(1, 120, 1, pane);
  days_ = new RangeEdit(1, 31, 1, pane);
  auto* monthsRow = new QHBoxLayout;
  monthsRow->addWidget(months_);
  monthsRow->addWidget(new QLabel(UiText("month."), pane));
  monthsRow->addStretch(1);
  auto* daysRow = new QHBoxLayout;
  daysRow->addWidget(days_);
  daysRow->addWidget(new QLabel(UiText("days."), pane));
  daysRow->addStretch(1);
  for (RangeEdit* edit : {months_, days_}) edit->setMinimumWidth(70);

  const QDate today = QDate::currentDate();
  fromDate_ = new QDateEdit(today, pane);
  fromTime_ = new QTimeEdit(QTime(0, 0, 0), pane);
  toDate_ = new QDateEdit(today, pane);
  // The default range covers today, from midnight to 23:59:59.
  toTime_ = new QTimeEdit(QTime(23, 59, 59), pane);
  // The locale's short date, but always with the whole year: found files
  // reach back further than a two-digit year can tell apart.
  QString dateFormat = QLocale().dateFormat(QLocale::ShortFormat);
  // Example: "dd/MM/yy" becomes "dd/MM/yyyy"; a format that already has "yyyy" is left as it is.
  if (!dateFormat.contains(QLatin1String("yyyy"))) dateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  for (QDateEdit* d : {fromDate_, toDate_}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(dateFormat);
  }
  for (QTimeEdit* t : {fromTime_, toTime_}) t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  auto* fromRow = new QHBoxLayout;
  fromRow->addWidget(fromDate_, 1);
  fromRow->addWidget(fromTime_);
  auto* toRow = new QHBoxLayout;
  toRow->addWidget(toDate_, 1);
  toRow->addWidget(toTime_);

  layout->addWidget(dateChoice_[kLastMonths], 1, 0);
  layout->addLayout(monthsRow, 1, 1);
  layout->addWidget(dateChoice_[kLastDays], 2, 0);
  layout->addLayout(daysRow, 2, 1);
  layout->addWidget(dateChoice_[kRange], 3, 0);
  layout->addLayout(fromRow, 3, 1);
  auto* upTo = new QLabel(UiText("up to"), pane);
  // Indented by the radio indicator's width, so "up to" lines up with the radio buttons' texts.
  upTo->setIndent(QApplication::style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) + 4);
  layout->addWidget(upTo, 4, 0);
  layout->addLayout(toRow, 4, 1);
  layout->setColumnStretch(1, 1);

  // Only the chosen way of giving the dates can be edited (and is checked on OK).
  auto enable = [this] {
    months_->setEnabled(dateChoice_[kLastMonths]->isChecked());
    days_->setEnabled(dateChoice_[kLastDays]->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{fromDate_, fromTime_, toDate_, toTime_})
      w->setEnabled(dateChoice_[kRange]->isChecked());
  };
  // enable runs on every radio toggle. The direct call below sets the widgets' state whether or
  // not setChecked emitted a toggle.
  for (QRadioButton* r : dateChoice_) connect(r, &QRadioButton::toggled, this, enable);
  dateChoice_[kLastMonths]->setChecked(true);
  enable();
  return pane;
}

QWidget* CSearchFileDlg::MakeSizePane() {
  auto* pane = new QWidget(this);
  auto* layout = new QHBoxLayout(pane);
  layout->setContentsMargins(kPaneIndent, 0, 0, 4);
  sizeKind_ = new QComboBox(pane);
  for (int id : kSizeTexts) sizeKind_->addItem(Text(id));
  // Size is in kilobytes, from 0 to 1,000,000,000; OnOk multiplies it by 1024.
  size_ = new RangeEdit(0, 1'000'000'000, 0, pane);
  size_->setMinimumWidth(110);
  layout->addWidget(sizeKind_);
  layout->addWidget(size_);
  layout->addWidget(new QLabel(UiText("KB"), pane));
  layout->addStretch(1);
  return pane;
}

QWidget* CSearchFileDlg::MakeOtherPane() {
  auto* pane = new QWidget(this);
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(kPaneIndent, 0, 0, 4);
  caseSensitive_ = new QCheckBox(UiText("Case sensitive"), pane);
  includeEncrypted_ = new QCheckBox(UiText("Include encrypted files"), pane);
  // Encrypted files are always looked for; the choice stays in the criteria
  // but is not offered.
  includeEncrypted_->setChecked(true);
  includeEncrypted_->setVisible(false);
  layout->addWidget(caseSensitive_);
  layout->addWidget(includeEncrypted_);
  return pane;
}

void CSearchFileDlg::FillLocations() {
  locations_.clear();
  location_->clear();
  if (start_ == nullptr) return;
  CFileNode* top = start_;
  CFileNode* topFolder = nullptr;  // the child of the top on the way to the start
  // Walks up from the start: topFolder ends at the root's child on the way, and top ends at the
  // root itself.
  for (CFileNode* n = start_; n->Parent() != nullptr; n = n->Parent()) {
    topFolder = n;
    top = n->Parent();
  }
  QStyle* style = QApplication::style();
  const QIcon folderIcon = style != nullptr ? style->standardIcon(QStyle::SP_DirIcon) : QIcon();
  // locations_ matches the combo's items index for index; the first item searches the whole tree
  // from the root.
  location_->addItem(folderIcon, Text(kAnywhereText));
  locations_.push_back(top);
  if (topFolder != nullptr) {
    location_->addItem(folderIcon, FoundPath(topFolder));
    locations_.push_back(topFolder);
    // Example: starting at root/C:/Docs/Old lists anywhere, "C:" and "C:/Docs/Old". Starting at
    // "C:" lists only the first two, and starting at the root lists only the first.
    if (topFolder != start_) {
      location_->addItem(folderIcon, FoundPath(start_));
      locations_.push_back(start_);
    }
  }
  location_->setCurrentIndex(0);
}

CFileNode* CSearchFileDlg::LocationNode(int index) const {
  // An out-of-range index, such as -1 from an empty combo, gives nullptr.
  if (index < 0 || static_cast<size_t>(index) >= locations_.size()) return nullptr;
  return locations_[static_cast<size_t>(index)];
}

void CSearchFileDlg::ShowAllPanes() {
  // Checking the boxes shows the panes through their toggled connections.
  for (QCheckBox* check : checks_) check->setChecked(true);
  // At its full height at once, for a picture taken right away.
  layout()->activate();
}

std::optional<qint64> CSearchFileDlg::CheckedValue(RangeEdit* edit) {
  const std::optional<qint64> value = edit->Value();
  if (value && *value >= edit->Minimum() && *value <= edit->Maximum()) return value;
  // The message tells text that is not an integer apart from a number out of range. Focus and
  // selection go to the field, and the dialog stays open.
  ShowInformation(this, ProductTitle(),
                  value ? UiFormat("Please enter an integer between %d and %d.",
                                   {QString::number(edit->Minimum()), QString::number(edit->Maximum())})
                        : UiText("Please enter an integer."));
  edit->setFocus();
  edit->selectAll();
  return std::nullopt;
}

void CSearchFileDlg::OnOk() {
  SearchFields fields;
  const QString name = name_->text();
  // An empty name searches every name, using "*".
  fields.nameText = name.isEmpty() ? std::u16string(u"*") : name.toStdU16String();
  fields.autoSelect = autoSelect_->isChecked() ? 1 : 0;
  fields.startNode = LocationNode(location_->currentIndex());

  // A character no file name holds finds nothing: said at once, without a search.
  if (!IsSearchableNameText(fields.nameText)) {
    ShowInformation(this, ProductTitle(), Text(kNothingFoundText));
    reject();
    return;
  }

  if (checks_[kType]->isChecked()) {
    const std::vector<FileTypeEntry>& list = FileTypeList();
    // A combo with no selection gives -1, which is taken as index 0.
    const size_t index = static_cast<size_t>(std::max(type_->currentIndex(), 0));
    if (index < list.size()) {
      fields.enabled |= SEARCH_BY_TYPE;
      fields.typeExtensions = list[index].extensions.toStdU16String();
      // The any-file rows store "*" as the type name, so the tab title shows "*".
      fields.typeName = index < 2 ? std::u16string(u"*") : FileTypeDisplayName(index).toStdU16String();
    }
  }
  if (checks_[kDate]->isChecked()) {
    // The kind is one bit: 1 for modified, 2 for created, 4 for accessed.
    fields.dateKind = 1 << std::clamp(dateKind_->currentIndex(), 0, 2);
    if (dateChoice_[kRange]->isChecked()) {
      fields.dateFrom = FileTimeOf(fromDate_->date(), fromTime_->time());
      fields.dateTo = FileTimeOf(toDate_->date(), toTime_->time());
    } else {
      const bool byMonths = dateChoice_[kLastMonths]->isChecked();
      const std::optional<qint64> count = CheckedValue(byMonths ? months_ : days_);
      // An invalid count returns here and leaves the dialog open for correction.
      if (!count) return;
      // Example: 3 months is 90 days, so the span is 90 × 864,000,000,000 ticks back from now.
      const uint64_t span = static_cast<uint64_t>(*count) * (byMonths ? kTicksPerMonth : kTicksPerDay);
      fields.dateTo = NowFileTime();
      // A span reaching back before the file-time origin starts at 0 instead of wrapping.
      fields.dateFrom = fields.dateTo > span ? fields.dateTo - span : 0;
    }
    fields.enabled |= SEARCH_BY_DATE;
  }
  if (checks_[kSize]->isChecked()) {
    const std::optional<qint64> kilobytes = CheckedValue(size_);
    if (!kilobytes) return;
    // sizeKind is 1 for smaller than and 2 for bigger than; 500 KB becomes 512,000 bytes.
    fields.sizeKind = std::clamp(sizeKind_->currentIndex(), 0, 1) + 1;
    fields.sizeLimit = static_cast<uint64_t>(*kilobytes) * 1024;
    fields.enabled |= SEARCH_BY_SIZE;
  }
  if (checks_[kOther]->isChecked()) {
    fields.caseSensitive = caseSensitive_->isChecked() ? 1 : 0;
    fields.includeEncrypted = includeEncrypted_->isChecked() ? 1 : 0;
    fields.enabled |= SEARCH_BY_OTHER;
  }

  // The tab title's text: the type name when searching by type, otherwise the name text.
  searchText_ = QString::fromStdU16String((fields.enabled & SEARCH_BY_TYPE) != 0 ? fields.typeName : fields.nameText);
  // Stored only after every check has passed.
  fields_ = fields;
  std::vector<CFileNode*> found;
  {
    WaitCursor wait;
    const SearchCriteria criteria(fields);
    // Ticking as the search goes derives a file's folders again from all
    // their children for every file found: 10,000 files found in a folder of
    // 100,000 cost a billion steps. Ticking what was found in one pass
    // afterwards leaves the same ticks, folder states and counters.
    SearchFiles(fields.startNode, root_, criteria, &found, false);
    // The found files are ticked while the wait cursor is still shown.
    if (fields.autoSelect != 0) SetCheckStateOfRows(root_, found, CHECK_SELECTED);
  }
  if (found.empty()) {
    ShowInformation(this, ProductTitle(), Text(kNothingFoundText));
    reject();
    return;
  }
  // Found files are added to the end of results_, which is not cleared first.
  if (results_ != nullptr) results_->insert(results_->end(), found.begin(), found.end());
  accept();
}

}  // namespace ui
