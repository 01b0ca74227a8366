// What a deep scan found, kept for the browser pages that show its trees,
// and the "Partitions found" list of its candidates.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/deep_scan.h"
#include "ui/list_model.h"

namespace ui {

// One deep scan's pass and what is known of each candidate's tree. The
// pages of the scan's trees share it: the pass stays while any of them is
// open, so that the user can open any candidate without a second pass.
struct DeepScanFindings {
  std::shared_ptr<core::DeepScanPass> pass;
  // The volume's own files of each candidate's tree, by candidate number - 1;
  // kNotBuilt until its tree has been built once.
  static constexpr int64_t kNotBuilt = -1;
  std::vector<int64_t> files;

  const std::vector<core::DeepScanCandidate>& Candidates() const;
  int64_t FilesOf(int number) const;
  void SetFilesOf(int number, int64_t count);
  // The candidate other than `shown` whose tree holds the most files, when
  // it holds more than twice as many as `shownFiles`: the tree on show is
  // then most likely not the one the user is after. 0 for none.
  int RicherCandidate(int shown, int64_t shownFiles) const;
};

// The candidates of a deep scan, best first, with the files each tree held
// when it was built; `shown` is the candidate whose tree the page shows (0:
// none, the files found by their contents alone).
class CandidateListModel : public IListModel {
 public:
  enum Column { kColNumber = 0, kColFileSystem, kColStart, kColSize, kColScore, kColFiles };

  CandidateListModel(std::shared_ptr<const DeepScanFindings> findings, int shown)
      : findings_(std::move(findings)), shown_(shown) {}
  static std::vector<ListColumn> Columns();

  int GetRowCount() const override;
  QString GetText(int row, int column) const override;
  int64_t GetInt64(int row, int column) const override;
  int GetInt(int row, int column) const override;
  int GetCount(int row, int column) const override;
  uint32_t GetTextColor(int row) const override;
  // The candidate number of a row; 0 for none.
  int NumberAt(int row) const;

 private:
  std::shared_ptr<const DeepScanFindings> findings_;
  int shown_ = 0;
};

}  // namespace ui
