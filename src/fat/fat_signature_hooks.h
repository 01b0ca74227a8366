// What the FAT scanner asks of the signature side (the file-type catalogue,
// the hits of a pass, the "Raw Files" branch). That side is built on top of
// this module, so it hands its answers in here when it is linked in; until
// then every hook is empty and the FAT scanner works without signature
// evidence (no files-match counts, no type narrowing, no signature branch).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "model/file_node.h"
#include "model/partition_info.h"
#include "model/search_controller.h"

struct FatSignatureHooks {
  // The catalogue's type code for a file name's extension; -1 when none.
  std::function<int(std::u16string_view name)> typeFromName;
  // Is there a hit starting exactly at `sector` whose type code is `type`?
  // The set may be null.
  std::function<bool(CRawFileResultSet* set, uint64_t sector, int type)> hasHit;
  // Calls `fn` (start sector, type code) for every hit whose start sector
  // lies in [first, end), in ascending order. The set may be null.
  std::function<void(CRawFileResultSet* set, uint64_t first, uint64_t end,
                     const std::function<void(uint64_t sector, int type)>& fn)>
      forEachHit;
  // The "Raw Files" folder of the hits whose start sector no used cluster
  // holds; null when there is nothing to show. The caller owns it.
  std::function<CFileNode*(IStorageDev* device, CRawFileResultSet* set, IIsClusterUsed* used,
                           IDIRBuildCallback* callback, const std::vector<int>* includeTypes,
                           const std::vector<int>* excludeTypes)>
      buildBranch;
};

// Installs the hooks (replacing earlier ones). Call before a scan starts.
void SetFatSignatureHooks(FatSignatureHooks hooks);
const FatSignatureHooks& GetFatSignatureHooks();
