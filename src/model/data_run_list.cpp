/*
 * Keeps a record's runs and walks them with one cursor. AddRun holds the first run inside the list
 * and moves all runs to a heap block at the second. AddRunMerged lengthens the last run when it
 * can and otherwise hands off to AddRun. FirstRun, NextRun and Runs read through Data(), which the
 * count points at the right storage.
 */
#include "model/data_run_list.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

IDataRunList::~IDataRunList() {
  if (OnHeap()) delete[] storage_.heap.data;
}

void IDataRunList::AddRun(const DataRun& run) {
  if (count_ == 0) {
    storage_.one = run;
  } else if (count_ == 1) {
    // The second run: both go to a heap block.
    auto* data = new DataRun[2];
    data[0] = storage_.one;
    data[1] = run;
    // construct_at makes the heap block the union's active member; it starts with capacity 2,
    // exactly the runs held.
    std::construct_at(&storage_.heap, HeapRuns{data, 2});
  } else {
    HeapRuns& heap = storage_.heap;
    // When the block is full its capacity doubles (2, 4, 8, ...). The runs are copied before the
    // old block is freed, and the guard stops the doubling from wrapping past uint32.
    if (count_ == heap.capacity) {
      if (heap.capacity > std::numeric_limits<uint32_t>::max() / 2) throw std::bad_alloc();
      const uint32_t capacity = heap.capacity * 2;
      auto* data = new DataRun[capacity];
      std::copy(heap.data, heap.data + count_, data);
      delete[] heap.data;
      heap = HeapRuns{data, capacity};
    }
    heap.data[count_] = run;
  }
  ++count_;
}

void IDataRunList::AddRunMerged(const DataRun& run) {
  if (count_ > 0 && !run.IsHole()) {
    DataRun& last = Data()[count_ - 1];
    if (!last.IsHole()) {
      // Both starts are non-negative here. Runs from a damaged disk can hold
      // any value, so the end is only compared when it cannot overflow.
      uint64_t lastStart = static_cast<uint64_t>(last.start);
      uint64_t max = std::numeric_limits<uint64_t>::max();
      // Example: last {10, 3} ends at 13, so a run {13, 2} turns it into {10, 5}; a gap or a hole
      // appends instead.
      if (last.length <= max - lastStart && lastStart + last.length == static_cast<uint64_t>(run.start) &&
          run.length <= max - last.length) {
        last.length += run.length;
        return;
      }
    }
  }
  AddRun(run);
}

const DataRun* IDataRunList::FirstRun() {
  cursor_ = 0;
  return count_ == 0 ? nullptr : Data();
}

const DataRun* IDataRunList::NextRun() {
  // The cursor stops at count_, so calls after the end keep answering null.
  if (cursor_ < count_) ++cursor_;
  return cursor_ < count_ ? Data() + cursor_ : nullptr;
}

uint64_t IDataRunList::GetClusterCount() const {
  uint64_t total = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (const DataRun& r : Runs()) {
    if (r.length > kMax - total) return kMax;
    total += r.length;
  }
  return total;
}
