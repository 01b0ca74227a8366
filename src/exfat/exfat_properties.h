// The found-file record of an exFAT file or folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "model/data_run_list.h"
#include "model/file_properties.h"

namespace exfat {

// First and parent cluster of a record that has none (the volume root).
inline constexpr uint32_t kNoCluster = 0xFFFFFFFF;

// Deleted entries carry ENTRY_DELETED; times are set as file times (the
// reader applies the stored time-zone offsets and the 10-ms refinement).
class CExfatFileProperties final : public CStoredFileProperties {
 public:
  // Every field 0, no name, no run list.
  CExfatFileProperties() = default;
  ~CExfatFileProperties() override = default;

  IDataRunList* GetDataRunList() const override { return runs_.Get(); }
  // The byte has no meaning here; the setter answers 1, as for FAT records.
  int SetAuxFlag(uint8_t value) override {
    CStoredFileProperties::SetAuxFlag(value);
    return 1;
  }

  void SetName(std::u16string_view name) { StoreName(name); }

  uint32_t GetFirstCluster() const { return firstCluster_; }
  void SetFirstCluster(uint32_t cluster) { firstCluster_ = cluster; }
  uint32_t GetParentCluster() const { return parentCluster_; }
  void SetParentCluster(uint32_t cluster) { parentCluster_ = cluster; }

  CFATDataRunList* RunList() const { return runs_.Get(); }
  void SetRunList(std::unique_ptr<CFATDataRunList> runs) { runs_.Set(std::move(runs)); }

 private:
  uint32_t firstCluster_ = 0;
  uint32_t parentCluster_ = 0;
  CHeldClusterRuns runs_;
};

}  // namespace exfat
