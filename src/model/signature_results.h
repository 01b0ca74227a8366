// What the file-system scanners ask of the signature side of a deep scan:
// the file-type catalogue, the hits of the pass, and the "Raw Files" branch
// of a built tree. The signature scanner's result set implements it and is
// handed to every scanner of the pass (SetResultSet); without one, the
// scanners work without signature evidence (no files-match counts, no type
// narrowing, no signature branch).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CFileNode;
class IDIRBuildCallback;
class IIsClusterUsed;
class IStorageDev;

// The one "no type" file-type code: a name whose extension the catalogue
// does not list, a sector where no hit starts.
inline constexpr int kNoFileType = 0;

class ISignatureResults {
 public:
  virtual ~ISignatureResults() = default;

  // The catalogue's type code for an upper-case extension without its dot
  // ("JPG"); kNoFileType when it is not listed.
  virtual int FileTypeOfExtension(std::u16string_view upperExtension) const = 0;
  // The type code of the hit that starts exactly at device sector `sector`;
  // kNoFileType when none does.
  virtual int HitTypeAt(uint64_t sector) const = 0;
  // Calls `fn` (start sector, type code) for every hit whose start sector lies
  // in [first, end), in ascending order.
  virtual void ForEachHit(uint64_t first, uint64_t end,
                          const std::function<void(uint64_t sector, int type)>& fn) const = 0;
  // The "Raw Files" folder of the hits whose start sector no used cluster
  // holds, narrowed by the type lists (null: no narrowing); null when there is
  // nothing to show. The caller owns it.
  virtual CFileNode* BuildRawFilesBranch(IStorageDev* device, IIsClusterUsed* used, IDIRBuildCallback* callback,
                                         const std::vector<int>* includeTypes,
                                         const std::vector<int>* excludeTypes) = 0;
};

// The upper-cased extension of a file name, without the dot; empty when the
// name has none.
std::u16string UpperExtension(std::u16string_view name);

// The catalogue's type of a file name; kNoFileType without results or when
// the extension is not listed.
int FileTypeOfName(const ISignatureResults* results, std::u16string_view name);
