// The "Raw Files" branch: the hits of a pass as numbered files in one folder
// per file type.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "model/data_run_list.h"
#include "model/file_properties.h"
#include "signature/file_type_catalogue.h"
#include "signature/raw_file_info.h"

class CFileNode;
class CFileSystemNode;
class IDIRBuildCallback;
class IIsClusterUsed;

namespace signature {

class IIterator;

// One run of device sectors: the branch's root sits at sector 0 with one
// sector per "cluster".
class CRAWDataRunList final : public IDataRunList {
 public:
  CRAWDataRunList() = default;
};

// A found file (attributes 32) or a folder the builder made (attributes 16,
// state ENTRY_TYPE_FOLDER). Names are at most 254 characters.
class CRAWFileProperties final : public CStoredFileProperties {
 public:
  static constexpr size_t kMaxName = 254;

  // A file covering the hit: size bytes from its start sector.
  static std::unique_ptr<CRAWFileProperties> MakeFile(const CRawFileInfo& hit, std::u16string_view name);
  static std::unique_ptr<CRAWFileProperties> MakeFolder(std::u16string_view name);

  IDataRunList* GetDataRunList() const override { return const_cast<CRAWDataRunList*>(&runs_); }
  uint32_t GetValidFields() const override { return FIELDS_SIGNATURE; }
  void Rename(std::u16string_view name) { StoreName(name.substr(0, std::min(name.size(), kMaxName))); }

  CRAWFileProperties() = default;

 private:
  CRAWDataRunList runs_;
};

// Builds one branch in a single pass over the hits.
class RawTreeBuilder {
 public:
  // The branch root (a RAW file-system node named "Raw Files"). Shows a hit
  // when its type is among `selectedTypes` (and in `includeTypes`, and not in
  // `excludeTypes`, when given), when `used` (if any) does not report its
  // start sector in use, and when its size is known. A cancel through the
  // callback stops early and returns what was built.
  CFileSystemNode* Build(IIterator& hits, const std::vector<int>& selectedTypes, IIsClusterUsed* used,
                         IDIRBuildCallback* callback, const std::vector<int>* includeTypes = nullptr,
                         const std::vector<int>* excludeTypes = nullptr);

  static constexpr int kGroupSize = 300;

 private:
  void AddFile(const CRawFileInfo& hit);
  CFileNode* MakeTypeFolder(int type);
  void FinishSubfolders();

  CFileSystemNode* root_ = nullptr;
  std::array<int, kTypeCodeSlots> counters_{};
  std::array<CFileNode*, kTypeCodeSlots> folders_{};
};

}  // namespace signature
