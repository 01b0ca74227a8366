// The found-file record of a FAT or exFAT file or folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fat/dos_time.h"
#include "fat/fat_run_list.h"
#include "model/file_properties.h"

// State flags a FAT record carries (GetState).
inline constexpr uint8_t FAT_STATE_DELETED = 0x01;      // entry deleted, or inside a deleted folder
inline constexpr uint8_t FAT_STATE_MADE_UP = 0x08;      // "DIR%d" and "LOST DIR"
inline constexpr uint8_t FAT_STATE_FROM_DOT = 0x20;     // a made-up folder found from its own "." entry
inline constexpr uint32_t FAT_NO_CLUSTER = 0xFFFFFFFF;  // parent cluster of a record without one

class CFATFileProperties final : public IFileProperties {
 public:
  // Every field 0, no name, no run list.
  CFATFileProperties() = default;
  ~CFATFileProperties() override = default;
  CFATFileProperties(const CFATFileProperties&) = delete;
  CFATFileProperties& operator=(const CFATFileProperties&) = delete;

  uint32_t GetNameLength() const override { return static_cast<uint32_t>(name_.size()); }
  const char16_t* GetName() const override { return name_.c_str(); }
  uint64_t GetSize() const override { return size_; }
  uint16_t GetAttributes() const override { return attributes_; }
  uint64_t* GetCreationTime(uint64_t* out) const override { return Put(out, created_); }
  uint64_t* GetModificationTime(uint64_t* out) const override { return Put(out, modified_); }
  uint64_t* GetAccessTime(uint64_t* out) const override { return Put(out, accessed_); }
  uint16_t GetState() const override { return state_; }
  uint8_t GetCheckState() const override { return checkState_; }
  void SetCheckState(uint8_t state) override { checkState_ = state; }
  IDataRunList* GetDataRunList() const override { return runs_.get(); }
  uint32_t GetValidFields() const override { return FIELDS_FILE_SYSTEM; }
  uint8_t GetAuxFlag() const override { return aux_; }
  int SetAuxFlag(uint8_t value) override {
    aux_ = value;
    return 1;
  }

  void SetName(std::u16string_view name) { name_.assign(name); }
  std::u16string_view Name() const { return name_; }
  void SetSize(uint64_t size) { size_ = size; }
  void SetAttributes(uint16_t attributes) { attributes_ = attributes; }

  // From a stored DOS date and time; 0 when they are no real moment. The
  // last-access date has no time of day and is taken at midnight.
  void SetCreationTime(uint16_t dos_date, uint16_t dos_time, uint64_t extra_ticks = 0) {
    created_ = fat::DosDateTimeToFileTime(dos_date, dos_time, extra_ticks);
  }
  void SetModificationTime(uint16_t dos_date, uint16_t dos_time, uint64_t extra_ticks = 0) {
    modified_ = fat::DosDateTimeToFileTime(dos_date, dos_time, extra_ticks);
  }
  void SetAccessTime(uint16_t dos_date) { accessed_ = fat::DosDateTimeToFileTime(dos_date, 0); }
  // File times given directly (exFAT's time-zone offsets are applied by its reader).
  void SetCreationFileTime(uint64_t t) { created_ = t; }
  void SetModificationFileTime(uint64_t t) { modified_ = t; }
  void SetAccessFileTime(uint64_t t) { accessed_ = t; }
  void ClearCreationTime() { created_ = 0; }
  void ClearModificationTime() { modified_ = 0; }
  void ClearAccessTime() { accessed_ = 0; }
  uint64_t CreationTime() const { return created_; }
  uint64_t ModificationTime() const { return modified_; }
  uint64_t AccessTime() const { return accessed_; }

  void SetState(uint8_t state) { state_ = state; }
  void AddState(uint8_t bits) { state_ = static_cast<uint8_t>(state_ | bits); }

  uint32_t GetFirstCluster() const { return firstCluster_; }
  void SetFirstCluster(uint32_t cluster) { firstCluster_ = cluster; }
  uint32_t GetParentCluster() const { return parentCluster_; }
  void SetParentCluster(uint32_t cluster) { parentCluster_ = cluster; }

  CFATDataRunList* RunList() const { return runs_.get(); }
  void SetRunList(std::unique_ptr<CFATDataRunList> runs) { runs_ = std::move(runs); }

  // A new record with every value of this one except name and run list
  // (which stay empty); check state and the auxiliary byte start at 0.
  std::unique_ptr<CFATFileProperties> CopyWithoutNameAndRuns() const;

 private:
  static uint64_t* Put(uint64_t* out, uint64_t v) {
    if (out != nullptr) *out = v;
    return out;
  }

  std::u16string name_;
  uint64_t size_ = 0;
  uint16_t attributes_ = 0;
  uint64_t created_ = 0, modified_ = 0, accessed_ = 0;
  uint8_t state_ = 0;
  uint8_t checkState_ = 0;
  uint8_t aux_ = 0;
  uint32_t firstCluster_ = 0;
  uint32_t parentCluster_ = 0;
  std::unique_ptr<CFATDataRunList> runs_;
};
