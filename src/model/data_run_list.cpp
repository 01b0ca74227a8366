#include "model/data_run_list.h"

#include <limits>

void IDataRunList::AddRunMerged(const DataRun& run) {
  if (!runs_.empty() && !run.IsHole()) {
    DataRun& last = runs_.back();
    if (!last.IsHole()) {
      // Both starts are non-negative here. Runs from a damaged disk can hold
      // any value, so the end is only compared when it cannot overflow.
      uint64_t lastStart = static_cast<uint64_t>(last.start);
      uint64_t max = std::numeric_limits<uint64_t>::max();
      if (last.length <= max - lastStart && lastStart + last.length == static_cast<uint64_t>(run.start) &&
          run.length <= max - last.length) {
        last.length += run.length;
        return;
      }
    }
  }
  runs_.push_back(run);
}

const DataRun* IDataRunList::FirstRun() {
  cursor_ = 0;
  return runs_.empty() ? nullptr : &runs_[0];
}

const DataRun* IDataRunList::NextRun() {
  if (cursor_ < runs_.size()) ++cursor_;
  return cursor_ < runs_.size() ? &runs_[cursor_] : nullptr;
}

uint64_t IDataRunList::GetClusterCount() const {
  uint64_t total = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (const DataRun& r : runs_) {
    if (r.length > kMax - total) return kMax;
    total += r.length;
  }
  return total;
}
