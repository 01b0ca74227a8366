// Signature results for tests: each answer is a replaceable function, empty
// ones answer "nothing".
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "model/signature_results.h"

namespace testsupport {

// Each answer comes from the matching public member when a test has set it. Otherwise the lookups
// give kNoFileType and the branch builder gives null, so a test only fills in what it checks.
class FakeSignatureResults final : public ISignatureResults {
 public:
  std::function<int(std::u16string_view)> typeOfExtension;
  std::function<int(uint64_t)> hitTypeAt;
  // ForEachHit scans the whole list and calls fn for each entry with first <= sector < end, in
  // list order. For example, hits at 5 and 9 with first 5 and end 9 report only 5.
  std::vector<std::pair<uint64_t, int>> hits;  // for ForEachHit, in ascending order
  std::function<CFileNode*(IStorageDev*, IIsClusterUsed*)> buildBranch;

  int FileTypeOfExtension(std::u16string_view ext) const override {
    return typeOfExtension ? typeOfExtension(ext) : kNoFileType;
  }
  int HitTypeAt(uint64_t sector) const override { return hitTypeAt ? hitTypeAt(sector) : kNoFileType; }
  void ForEachHit(uint64_t first, uint64_t end, const std::function<void(uint64_t, int)>& fn) const override {
    for (const auto& [sector, type] : hits)
      if (sector >= first && sector < end) fn(sector, type);
  }
  // Only device and used reach buildBranch; the callback and the two vector pointers are ignored.
  CFileNode* BuildRawFilesBranch(IStorageDev* device, IIsClusterUsed* used, IDIRBuildCallback*,
                                 const std::vector<int>*, const std::vector<int>*) override {
    return buildBranch ? buildBranch(device, used) : nullptr;
  }
};

}  // namespace testsupport
