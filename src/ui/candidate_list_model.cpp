/*
 * Keeps a deep scan's candidates and each built tree's file count, and serves them to a list as
 * one row per candidate in the pass's order. DeepScanFindings holds the pass and a files vector
 * indexed by candidate number minus one, which only grows when a count is noted.
 * CandidateListModel reads the findings through a shared pointer and turns each row into number,
 * type, first sector, size in bytes, score and file count. It answers -1 in the Files column for a
 * tree not yet built, and BuiltFilesType shows that as an empty cell.
 */
#include "ui/candidate_list_model.h"

#include <limits>

#include "common/file_system_type.h"
#include "storage/storage_dev.h"
#include "ui/ui_text.h"

namespace ui {
namespace {

// The Files column: a count, or nothing while the tree has not been built.
class BuiltFilesType : public IColumnCustomType {
 public:
  // Negative counts come from kNotBuilt through GetCount and show as an empty cell; sorting still
  // orders them below every real count.
  QString Format(int value) const override { return value < 0 ? QString() : QString::number(value); }
  int Compare(int a, int b) const override { return a < b ? -1 : (a > b ? 1 : 0); }
};

// A function-local static, so that Candidates can hand out a reference even when no pass is held.
const std::vector<core::DeepScanCandidate>& NoCandidates() {
  static const std::vector<core::DeepScanCandidate> none;
  return none;
}

}  // namespace

const std::vector<core::DeepScanCandidate>& DeepScanFindings::Candidates() const {
  return pass ? pass->Candidates() : NoCandidates();
}

// Numbers are 1-based. A number of 0, a negative one, or one past the counts noted so far reads as
// kNotBuilt, so a candidate the vector has not reached looks unbuilt.
int64_t DeepScanFindings::FilesOf(int number) const {
  if (number < 1 || static_cast<size_t>(number) > files.size()) return kNotBuilt;
  return files[static_cast<size_t>(number) - 1];
}

// The vector grows only here, padded with kNotBuilt up to the candidate count. Noting candidate 5
// of 8 leaves the other seven unbuilt, and numbers past the candidate count are ignored.
void DeepScanFindings::SetFilesOf(int number, int64_t count) {
  if (number < 1 || static_cast<size_t>(number) > Candidates().size()) return;
  if (files.size() < Candidates().size()) files.resize(Candidates().size(), kNotBuilt);
  files[static_cast<size_t>(number) - 1] = count;
}

// Unbuilt candidates (-1) and empty trees never beat the starting 0. Example: with 40 files shown,
// a candidate of 81 files gives 81 / 2 = 40, which is not above 40, so the answer is 0. At 82
// files it gives 41, and that candidate is returned.
int DeepScanFindings::RicherCandidate(int shown, int64_t shownFiles) const {
  int best = 0;
  int64_t bestFiles = 0;
  for (const core::DeepScanCandidate& c : Candidates()) {
    const int64_t n = FilesOf(c.number);
    if (c.number != shown && n > bestFiles) {
      best = c.number;
      bestFiles = n;
    }
  }
  return best != 0 && bestFiles / 2 > shownFiles ? best : 0;
}

std::vector<ListColumn> CandidateListModel::Columns() {
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  return {
      {kColNumber, UiText("Partition"), ColumnKind::kInt, 80, nullptr, right},
      {kColFileSystem, UiText("Type"), ColumnKind::kText, 100, nullptr},
      {kColStart, UiText("First Sector"), ColumnKind::kText, 110, nullptr, right},
      {kColSize, UiText("Size"), ColumnKind::kInt64, 100, nullptr, right},
      {kColScore, UiText("Score"), ColumnKind::kText, 70, nullptr, right},
      // The last column fills the list's width: its counts stand by its title.
      {kColFiles, UiText("Files"), ColumnKind::kCount, 90, std::make_shared<BuiltFilesType>()},
  };
}

int CandidateListModel::GetRowCount() const { return static_cast<int>(findings_->Candidates().size()); }

// Rows are the model's own indexes. Rows out of range answer 0, which every getter below takes as
// no candidate.
int CandidateListModel::NumberAt(int row) const {
  const auto& all = findings_->Candidates();
  return row >= 0 && static_cast<size_t>(row) < all.size() ? all[static_cast<size_t>(row)].number : 0;
}

QString CandidateListModel::GetText(int row, int column) const {
  const int number = NumberAt(row);
  if (number == 0) return {};
  // NumberAt has already checked the row, so this index is within the candidates.
  const core::DeepScanCandidate& c = findings_->Candidates()[static_cast<size_t>(row)];
  switch (column) {
    case kColFileSystem:
      return QString::fromUtf8(FileSystemTypeName(c.fileSystemType));
    case kColStart:
      return QString::number(c.firstSector);
    case kColScore:
      return QString::number(c.score, 'f', 3);
    default:
      return {};
  }
}

int64_t CandidateListModel::GetInt64(int row, int column) const {
  const int number = NumberAt(row);
  if (number == 0 || column != kColSize) return 0;
  const uint64_t sectors = findings_->Candidates()[static_cast<size_t>(row)].sectors;
  // A size field read from the disk: kept within what the column can hold.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / kSectorSize;
  return static_cast<int64_t>((sectors < limit ? sectors : limit) * kSectorSize);
}

int CandidateListModel::GetInt(int row, int column) const { return column == kColNumber ? NumberAt(row) : 0; }

int CandidateListModel::GetCount(int row, int column) const {
  if (column != kColFiles) return 0;
  // A row of no candidate asks for number 0, which FilesOf answers with kNotBuilt.
  const int64_t n = findings_->FilesOf(NumberAt(row));
  // Counts above the int maximum are clamped to it; kNotBuilt stays -1 so the cell shows empty.
  return n < 0 ? -1 : static_cast<int>(n < std::numeric_limits<int>::max() ? n : std::numeric_limits<int>::max());
}

// NumberAt being nonzero keeps a shown_ of 0 from colouring rows that have no candidate.
uint32_t CandidateListModel::GetTextColor(int row) const {
  // The candidate whose tree the page shows stands out in blue.
  return NumberAt(row) != 0 && NumberAt(row) == shown_ ? 0xC86E1E : kDefaultTextColor;
}

}  // namespace ui
