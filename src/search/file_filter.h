// Filters over found-file records, and the filtered copy of a tree that the
// scan for deleted files shows.
#pragma once

#include <cstdint>

#include "model/file_node.h"
#include "model/file_properties.h"

// Wanted bits that let every record pass a filter.
inline constexpr int32_t kFilterEverything = -1;

class IFileFilter {
 public:
  virtual ~IFileFilter() = default;
  virtual bool Accept(const IFileProperties& record) const = 0;
};

// Keeps records by their state flags. Only the deleted bit (0x1) and the two
// bits beside it (0x2, 0x4) can be asked for; other wanted bits are ignored.
// A record without a valid state never passes, not even kFilterEverything.
class CFileStateFilter : public IFileFilter {
 public:
  explicit CFileStateFilter(int32_t wantedBits) : wantedBits_(wantedBits) {}
  bool Accept(const IFileProperties& record) const override;
  int32_t WantedBits() const { return wantedBits_; }

 private:
  int32_t wantedBits_;
};

// Keeps records whose attribute word shares a wanted bit (read-only, hidden,
// system, 0x8, folder, archive, encrypted, 0x400, compressed). A record
// without a valid attribute word never passes, not even kFilterEverything.
class CFileAttributeFilter : public IFileFilter {
 public:
  explicit CFileAttributeFilter(int32_t wantedBits) : wantedBits_(wantedBits) {}
  bool Accept(const IFileProperties& record) const override;
  int32_t WantedBits() const { return wantedBits_; }

 private:
  int32_t wantedBits_;
};

// The state bits the volume scan keeps: deleted files (and the two bits
// beside the deleted one).
inline constexpr int32_t kDeletedStateBits = 7;

// Builds a new tree with the files that `filter` accepts and the folders that
// lead to them; folders left without a kept file disappear, and each level
// lists its entries in the reverse order of the source.
//
// The source tree is consumed: kept records move into the new tree, every
// other record and every source node (the root included) is deleted, so the
// caller must not touch `source` afterwards. The new root is a made-up folder
// named like the source root's record, with the source root's display name,
// location and file-system type; the caller owns it (DeleteTree). Null gives
// null.
CFileSystemNode* CopyFilteredTree(CFileSystemNode* source, const IFileFilter& filter);
