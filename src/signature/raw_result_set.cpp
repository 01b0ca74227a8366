/*
 * Holds one pass's hits, at most one per start sector. Insert appends hits that arrive in
 * ascending order to fixed-size chunks and keeps any earlier-starting hit in a map; it refuses a
 * duplicate found in either store. Find binary-searches the chunks, then looks in the map. The
 * iterator and ForEachHit merge both stores back into one ascending order. BuildRawFilesBranch
 * feeds that merged order to RawTreeBuilder, but only after SetShownTypes has given it the types
 * to show.
 */
#include "signature/raw_result_set.h"

#include "model/file_node.h"
#include "signature/file_type_catalogue.h"
#include "signature/raw_tree.h"

namespace signature {

// Merges the chunks and the out-of-order hits in start order.
class CRawFileIteratorImpl final : public IIterator {
 public:
  // Positions the walk on the first hit at construction, so a fresh iterator needs no explicit
  // First call.
  explicit CRawFileIteratorImpl(const CRawFileResultSet& set) : set_(set) { First(); }
  void First() override {
    index_ = 0;
    late_ = set_.late_.begin();
    Settle();
  }
  void Next() override {
    if (current_ == nullptr) return;
    // Advances only the store the current hit came from; the other head stays put for the next
    // comparison.
    if (fromLate_) {
      ++late_;
    } else {
      ++index_;
    }
    Settle();
  }
  bool IsDone() const override { return current_ == nullptr; }
  const CRawFileInfo* CurrentItem() const override { return current_; }

 private:
  // Yields the lower start of the two heads; a tie would go to the chunk entry. Example: chunks
  // [10, 40] and map {25} give 10, 25, 40.
  void Settle() {
    const CRawFileInfo* inOrder = index_ < set_.count_ ? &set_.At(index_) : nullptr;
    const CRawFileInfo* late = late_ != set_.late_.end() ? &late_->second : nullptr;
    fromLate_ = late != nullptr && (inOrder == nullptr || late->startSector < inOrder->startSector);
    current_ = fromLate_ ? late : inOrder;
  }

  const CRawFileResultSet& set_;
  size_t index_ = 0;
  std::map<uint64_t, CRawFileInfo>::const_iterator late_;
  const CRawFileInfo* current_ = nullptr;
  bool fromLate_ = false;
};

CRawFileResultSet::CRawFileResultSet() = default;
CRawFileResultSet::~CRawFileResultSet() = default;

// Relies on the chunk entries being strictly ascending, which Insert's append test keeps. Example:
// starts [4, 9, 17] and sector 10 give index 2.
size_t CRawFileResultSet::LowerBound(uint64_t sector) const {
  size_t lo = 0, hi = count_;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (At(mid).startSector < sector) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

const CRawFileInfo* CRawFileResultSet::Find(uint64_t sector) const {
  const size_t i = LowerBound(sector);
  if (i < count_ && At(i).startSector == sector) return &At(i);
  auto it = late_.find(sector);
  return it != late_.end() ? &it->second : nullptr;
}

bool CRawFileResultSet::Insert(const CRawFileInfo& info) {
  // Appends only when the start is strictly above the last in-order hit. An equal or lower start
  // takes the out-of-order path below.
  if (count_ == 0 || At(count_ - 1).startSector < info.startSector) {
    if (late_.count(info.startSector) != 0) return false;
    // Allocates a new chunk when count_ reaches a multiple of kChunkSize. Example: count_ 65536
    // needs chunk 1 while chunks_.size() is 1, so one chunk is pushed.
    if ((count_ >> kChunkShift) == chunks_.size()) chunks_.push_back(std::make_unique<CRawFileInfo[]>(kChunkSize));
    chunks_[count_ >> kChunkShift][count_ & (kChunkSize - 1)] = info;
    ++count_;
    return true;
  }
  // Find covers both stores, so a duplicate is refused wherever the first copy lives.
  if (Find(info.startSector) != nullptr) return false;
  late_.emplace(info.startSector, info);
  return true;
}

std::unique_ptr<IIterator> CRawFileResultSet::CreateIterator() const {
  return std::make_unique<CRawFileIteratorImpl>(*this);
}

// Counts every chunk whole, unused tail slots included, so the figure is an upper estimate for the
// chunks.
size_t CRawFileResultSet::MemoryBytes() const {
  // A map node holds the record, the key and about four words of links.
  return chunks_.size() * kChunkSize * sizeof(CRawFileInfo) +
         late_.size() * (sizeof(CRawFileInfo) + sizeof(uint64_t) + 4 * sizeof(void*));
}

int CRawFileResultSet::FileTypeOfExtension(std::u16string_view upperExtension) const {
  return FileTypeCatalogue::Get().TypeOfExtension(upperExtension);
}

int CRawFileResultSet::HitTypeAt(uint64_t sector) const {
  const CRawFileInfo* hit = Find(sector);
  return hit != nullptr ? hit->typeCode : kNoFileType;
}

void CRawFileResultSet::ForEachHit(uint64_t first, uint64_t end,
                                   const std::function<void(uint64_t sector, int type)>& fn) const {
  // An empty or reversed range calls fn for nothing.
  if (first >= end) return;
  size_t i = LowerBound(first);
  auto late = late_.lower_bound(first);
  for (;;) {
    const CRawFileInfo* a = i < count_ && At(i).startSector < end ? &At(i) : nullptr;
    const CRawFileInfo* b = late != late_.end() && late->first < end ? &late->second : nullptr;
    if (a == nullptr && b == nullptr) return;
    // Takes the chunk entry when the map is exhausted or the chunk's start is lower; otherwise the
    // map entry goes first.
    if (b == nullptr || (a != nullptr && a->startSector < b->startSector)) {
      fn(a->startSector, a->typeCode);
      ++i;
    } else {
      fn(b->startSector, b->typeCode);
      ++late;
    }
  }
}

CFileNode* CRawFileResultSet::BuildRawFilesBranch(IStorageDev* /*device*/, IIsClusterUsed* used,
                                                  IDIRBuildCallback* callback, const std::vector<int>* includeTypes,
                                                  const std::vector<int>* excludeTypes) {
  // A set that was never given shown types builds no branch at all.
  if (!shownTypes_) return nullptr;
  auto it = CreateIterator();
  RawTreeBuilder builder;
  CFileSystemNode* root = builder.Build(*it, *shownTypes_, used, callback, includeTypes, excludeTypes);
  // A root that received no file (every hit filtered out) is freed, and null is returned instead
  // of an empty folder.
  if (root != nullptr && root->FirstChild() == nullptr) {
    DeleteTree(root);
    return nullptr;
  }
  return root;
}

}  // namespace signature
