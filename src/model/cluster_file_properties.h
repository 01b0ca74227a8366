// The found-file record of a file system that keeps files as cluster chains
// (FAT12/16/32 and exFAT): the stored values, the first cluster and the
// parent folder's cluster, and the runs counted from cluster 2.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "model/data_run_list.h"
#include "model/file_properties.h"

// The cluster runs of a FAT or exFAT record, held inside the record (a file
// of one run costs no allocation of its own), or none.
class CHeldClusterRuns {
 public:
  CFATDataRunList* Get() const { return present_ ? &runs_ : nullptr; }
  // Takes the runs over; null leaves the record without runs.
  void Set(std::unique_ptr<CFATDataRunList> runs) {
    CFATDataRunList taken;
    if (runs) taken.Swap(*runs);
    runs_.Swap(taken);
    present_ = runs != nullptr;
  }

 private:
  mutable CFATDataRunList runs_;  // handed out from const records, as the interface asks
  bool present_ = false;
};

class CClusterFileProperties : public CStoredFileProperties {
 public:
  IDataRunList* GetDataRunList() const override { return runs_.Get(); }
  // These file systems give the byte no meaning; the setter answers 1.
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

 protected:
  // Every field 0, no name, no run list.
  CClusterFileProperties() = default;

 private:
  uint32_t firstCluster_ = 0;
  uint32_t parentCluster_ = 0;
  // The padding after the runs' flag is left to the records that derive
  // from this one (exFAT keeps its offset bytes there at no cost).
  [[no_unique_address]] CHeldClusterRuns runs_;
};
