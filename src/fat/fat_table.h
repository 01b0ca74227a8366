// Copies of the file allocation table and their lookups.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/file_system_type.h"
#include "storage/storage_dev.h"

namespace fat {

// Decoded entry values: 0 and 1 are free or unusable, anything above
// kFatChainMax is an end of chain, everything between names the next cluster.
inline constexpr uint32_t kFatChainMax = 0x0FFFFFF7;
inline constexpr uint32_t kFatEndMapped = 0x0FFFFFF8;  // FAT12/16 end marks other than all ones
inline constexpr uint32_t kFatAllOnes = 0xFFFFFFFF;    // FAT12 0xFFF, FAT16 0xFFFF

inline bool IsNextCluster(uint32_t entry) { return entry >= 2 && entry <= kFatChainMax; }

class IFATTable {
 public:
  virtual ~IFATTable() = default;
  virtual uint32_t GetEntry(uint32_t cluster) const = 0;
};

// One loaded copy of a FAT. The whole copy is read once and kept in memory;
// a copy whose length lies outside its type's range is never loaded and
// answers 0 for every entry.
class CFATTable : public IFATTable {
 public:
  ~CFATTable() override = default;
  CFATTable(const CFATTable&) = delete;
  CFATTable& operator=(const CFATTable&) = delete;

  virtual bool IsValid() const = 0;

  // Reads the copy in one request. A failed read is not an error here: the
  // copy is judged on whatever the buffer then holds (zeros), which fails
  // the validity test.
  void Load();

  uint32_t EntryCapacity() const { return entries_; }
  bool HasBuffer() const { return !buffer_.empty(); }

 protected:
  CFATTable(IStorageDev* device, uint64_t first_sector, uint32_t length_sectors, bool length_in_range,
            uint32_t entries);
  // The range and chain tests shared by the FAT16 and FAT32 copies.
  bool ChainsAreSound(uint32_t largest_chain_value) const;

  IStorageDev* device_;  // not owned
  uint64_t firstSector_;
  uint32_t lengthSectors_;
  uint32_t entries_;
  std::vector<uint8_t> buffer_;  // empty when the copy was not loaded
};

class CFAT12Table final : public CFATTable {
 public:
  CFAT12Table(IStorageDev* device, uint64_t first_sector, uint32_t length_sectors);
  uint32_t GetEntry(uint32_t cluster) const override;
  bool IsValid() const override;
};

class CFAT16Table final : public CFATTable {
 public:
  CFAT16Table(IStorageDev* device, uint64_t first_sector, uint32_t length_sectors);
  uint32_t GetEntry(uint32_t cluster) const override;
  bool IsValid() const override;
};

class CFAT32Table final : public CFATTable {
 public:
  CFAT32Table(IStorageDev* device, uint64_t first_sector, uint32_t length_sectors);
  // The raw 32-bit value: the top four bits are not masked.
  uint32_t GetEntry(uint32_t cluster) const override;
  bool IsValid() const override;
};

// The copy every lookup goes to: the first copy when there is one, else the
// second, else none (every entry reads 0 and files are taken as contiguous).
class CTwoFATTable final : public IFATTable {
 public:
  CTwoFATTable(std::unique_ptr<CFATTable> first, std::unique_ptr<CFATTable> second)
      : first_(std::move(first)), second_(std::move(second)) {}
  uint32_t GetEntry(uint32_t cluster) const override;
  // The copy in use, or null.
  const CFATTable* Chosen() const { return first_ ? first_.get() : second_.get(); }
  bool HasFirst() const { return first_ != nullptr; }
  bool HasSecond() const { return second_ != nullptr; }

 private:
  std::unique_ptr<CFATTable> first_;
  std::unique_ptr<CFATTable> second_;
};

// Makes, loads and checks a copy of the given type (0, 1, 2); null for any
// other type or when the copy is not valid.
std::unique_ptr<CFATTable> MakeFatTable(IStorageDev* device, FileSystemType type, uint64_t first_sector, uint32_t length_sectors);

// The second copy is tried only when the first is not asked for or not valid.
std::unique_ptr<CTwoFATTable> MakeFatTablePair(IStorageDev* device, uint64_t fat_start, FileSystemType type,
                                               uint32_t sectors_per_fat, bool use_first, bool use_second);

}  // namespace fat
