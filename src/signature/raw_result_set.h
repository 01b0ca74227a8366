// The hits of one pass, ordered by start sector.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "model/signature_results.h"
#include "signature/raw_file_info.h"

namespace signature {

// Walks hits in ascending start-sector order.
class IIterator {
 public:
  virtual ~IIterator() = default;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool IsDone() const = 0;
  virtual const CRawFileInfo* CurrentItem() const = 0;
};

// At most one hit per start sector. A pass finds hits in ascending order, so
// they are appended to fixed-size chunks (32 bytes a hit, no reallocation
// peak however many there are); a hit that arrives out of order is kept
// aside and merged in when read.
class CRawFileResultSet final : public ISignatureResults {
 public:
  CRawFileResultSet();
  ~CRawFileResultSet() override;
  CRawFileResultSet(const CRawFileResultSet&) = delete;
  CRawFileResultSet& operator=(const CRawFileResultSet&) = delete;

  // False (and nothing kept) when a hit already starts at that sector.
  bool Insert(const CRawFileInfo& info);
  size_t Count() const { return count_ + late_.size(); }
  // The hit starting at `sector`, or null.
  const CRawFileInfo* Find(uint64_t sector) const;
  std::unique_ptr<IIterator> CreateIterator() const;
  // Bytes held for the hits (the chunks and the out-of-order ones).
  size_t MemoryBytes() const;
  // The types the pass looked for: its "Raw Files" branches show only those.
  // The signature scanner sets them when it begins; a set that never got
  // them (a pass without the signature scanner) builds no branch.
  void SetShownTypes(std::vector<int> types) { shownTypes_ = std::move(types); }

  // ISignatureResults
  int FileTypeOfExtension(std::u16string_view upperExtension) const override;
  int HitTypeAt(uint64_t sector) const override;
  void ForEachHit(uint64_t first, uint64_t end,
                  const std::function<void(uint64_t sector, int type)>& fn) const override;
  CFileNode* BuildRawFilesBranch(IStorageDev* device, IIsClusterUsed* used, IDIRBuildCallback* callback,
                                 const std::vector<int>* includeTypes,
                                 const std::vector<int>* excludeTypes) override;

  static constexpr size_t kChunkShift = 16;
  static constexpr size_t kChunkSize = size_t{1} << kChunkShift;  // hits per chunk (2 MiB)

 private:
  friend class CRawFileIteratorImpl;
  const CRawFileInfo& At(size_t i) const { return chunks_[i >> kChunkShift][i & (kChunkSize - 1)]; }
  // Index of the first in-order hit whose start is >= sector.
  size_t LowerBound(uint64_t sector) const;

  std::vector<std::unique_ptr<CRawFileInfo[]>> chunks_;
  size_t count_ = 0;                        // in-order hits in the chunks
  std::map<uint64_t, CRawFileInfo> late_;  // hits that came out of order
  std::optional<std::vector<int>> shownTypes_;
};

}  // namespace signature
