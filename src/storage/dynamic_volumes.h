// Volumes of dynamic disks: simple, spanned, striped, mirrored and RAID-5
// volumes built from the disk group's database, each read like a partition.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_system_type.h"

#include "storage/drive_list.h"
#include "storage/ldm_database.h"
#include "storage/storage_dev.h"

enum DynamicVolumeKind : int {
  kDynamicSimple = 2,
  kDynamicMirror = 3,
  kDynamicSpanned = 4,
  kDynamicStriped = 5,
  kDynamicRaid5 = 6,
};

// "SIMPLE", "MIRROR", "SPANNED", "STRIPPED", "RAID5"; "UNKNOWN" otherwise.
const char* DynamicVolumeKindName(int kind);

// Striped and RAID-5 volumes are laid out in stripes of this many sectors
// whatever stripe size the database notes.
inline constexpr uint64_t STRIPE_SECTORS = 128;
// A mirror is read in chunks of this many sectors; only a chunk neither half
// can give is read sector by sector.
inline constexpr uint64_t MIRROR_CHUNK_SECTORS = 63;

// One piece of a volume on one disk.
struct MemberExtent {
  uint32_t column = 0;
  std::string diskId;           // the disk's identifier text
  uint64_t diskStart = 0;       // first sector on the disk
  uint64_t volumeOffset = 0;    // where it lies in the volume (spanned volumes)
  uint64_t length = 0;          // sectors
  IStorageDev* disk = nullptr;  // null when the disk is not here; not owned

  bool SamePlace(const MemberExtent& o) const {
    return column == o.column && diskId == o.diskId && diskStart == o.diskStart && volumeOffset == o.volumeOffset &&
           length == o.length;
  }
};

// Names of a volume as the disk group knows it.
struct DynamicVolumeNaming {
  std::string diskGroupName;
  std::string volumeName;
  std::array<uint8_t, 16> volumeGuid{};  // as the database stores it
};

// What every dynamic volume answers besides its sectors.
class IDynamicDevice : public IStorageDev {
 public:
  int GetDeviceType() override { return DEVICE_DYNAMIC_VOLUME; }
  // Same kind and the same member extents.
  virtual bool IsSameVolume(IDynamicDevice& other) = 0;
  virtual int GetVolumeKind() const = 0;
  virtual FileSystemType GetFileSystemHint() const = 0;
  // Appends its member extents (a mirror those of both halves).
  virtual void GetMembers(std::vector<MemberExtent>& out) const = 0;
  // The letter the system gave the volume, or 0.
  virtual char GetDriveLetter() = 0;
  virtual const DynamicVolumeNaming& GetNaming() const = 0;
};

// Shared by the five kinds: the request checks and the zeroed buffer.
// Reading clears the caller's buffer first; a request starting at or past
// the end, or longer than the volume, is refused; one running past the end
// is cut there (the rest stays zero).
class CDynamicVolumeDevice : public IDynamicDevice {
 public:
  CDynamicVolumeDevice(int kind, std::vector<MemberExtent> extents, DynamicVolumeNaming naming, uint64_t sectors,
                       FileSystemType hint);

  bool ReadSectors(void* buffer, uint64_t start, uint64_t count) final;
  uint64_t GetSectorCount() override { return sectors_; }
  bool IsSameVolume(IDynamicDevice& other) override;
  int GetVolumeKind() const override { return kind_; }
  FileSystemType GetFileSystemHint() const override { return hint_; }
  void GetMembers(std::vector<MemberExtent>& out) const override;
  // This platform gives dynamic volumes no letters; where one is mounted is
  // found as for any volume.
  char GetDriveLetter() override { return 0; }
  const DynamicVolumeNaming& GetNaming() const override { return naming_; }

  // As a half of a mirror, a part that cannot be read fails the request
  // (so that the mirror takes the other half) instead of reading as zeros.
  void SetStrict(bool strict) { strict_ = strict; }

 protected:
  // Reads [start, start + count), all inside the volume, into a cleared
  // buffer.
  virtual bool ReadMapped(uint8_t* buffer, uint64_t start, uint64_t count) = 0;
  // Reads sectors [offset, offset + count) of one extent; false when its
  // disk is missing, the range is not inside the extent, or the read fails.
  static bool ReadExtent(const MemberExtent& extent, uint64_t offset, uint64_t count, uint8_t* buffer);

  // A run of one column's sectors that lands in the caller's buffer.
  struct Piece {
    size_t column = 0;
    uint64_t at = 0;  // sector within the column's extent
    uint64_t count = 0;
    uint64_t target = 0;  // sector within the caller's buffer
    bool done = false;
  };
  // Reads, for each column, the stretch of its extent that covers all of its
  // pieces in one request and hands each piece its part (one read per
  // column instead of one per stripe). Pieces whose column could not be
  // read that way stay not done, for the caller to read one by one.
  void ReadPiecesByColumn(std::vector<Piece>& pieces, uint8_t* buffer);

  std::vector<MemberExtent> extents_;
  std::vector<uint8_t> scratch_;
  bool strict_ = false;

 private:
  // The scratch and parity buffers are the volume's own: two threads reading
  // at once (a picture's thumbnail in the background while a preview or a
  // save reads) take turns.
  std::mutex readLock_;
  int kind_;
  DynamicVolumeNaming naming_;
  uint64_t sectors_;
  FileSystemType hint_;
};

class CSimpleVolumeDevice : public CDynamicVolumeDevice {
 public:
  CSimpleVolumeDevice(std::vector<MemberExtent> extents, DynamicVolumeNaming naming, uint64_t sectors,
                      FileSystemType hint)
      : CDynamicVolumeDevice(kDynamicSimple, std::move(extents), std::move(naming), sectors, hint) {}

 protected:
  bool ReadMapped(uint8_t* buffer, uint64_t start, uint64_t count) override;
};

// Extents one after another by their volume offsets. A missing disk or a
// failed read leaves its part zero without failing the request; a sector
// no extent covers fails it.
class CSpannedVolumeDevice : public CDynamicVolumeDevice {
 public:
  CSpannedVolumeDevice(std::vector<MemberExtent> extents, DynamicVolumeNaming naming, uint64_t sectors,
                       FileSystemType hint)
      : CDynamicVolumeDevice(kDynamicSpanned, std::move(extents), std::move(naming), sectors, hint) {}

 protected:
  bool ReadMapped(uint8_t* buffer, uint64_t start, uint64_t count) override;
};

// Stripes of 128 sectors across the extents in column order; a missing
// column reads as zeros.
class CStripedVolumeDevice : public CDynamicVolumeDevice {
 public:
  CStripedVolumeDevice(std::vector<MemberExtent> extents, DynamicVolumeNaming naming, uint64_t sectors,
                       FileSystemType hint)
      : CDynamicVolumeDevice(kDynamicStriped, std::move(extents), std::move(naming), sectors, hint) {}

 protected:
  bool ReadMapped(uint8_t* buffer, uint64_t start, uint64_t count) override;
};

// Stripes of 128 sectors with the parity rotating from the last column
// backwards, data following the parity column. A chunk that cannot be read
// is rebuilt from the other columns; when one of those fails too, the read
// fails.
class CRaid5VolumeDevice : public CDynamicVolumeDevice {
 public:
  CRaid5VolumeDevice(std::vector<MemberExtent> extents, DynamicVolumeNaming naming, uint64_t sectors,
                     FileSystemType hint)
      : CDynamicVolumeDevice(kDynamicRaid5, std::move(extents), std::move(naming), sectors, hint) {}

 protected:
  bool ReadMapped(uint8_t* buffer, uint64_t start, uint64_t count) override;

 private:
  // Rebuilds the pieces no read could give from the other columns; false
  // when a chunk of another column cannot be read either.
  bool Rebuild(const std::vector<Piece*>& lost, uint8_t* buffer);

  std::vector<uint8_t> parity_;
};

// Two halves, either of which may be missing. Never fails a request it
// accepted: what neither half gives reads as zeros.
class CMirrorVolumeDevice : public CDynamicVolumeDevice {
 public:
  CMirrorVolumeDevice(std::unique_ptr<CDynamicVolumeDevice> first, std::unique_ptr<CDynamicVolumeDevice> second,
                      DynamicVolumeNaming naming, uint64_t sectors, FileSystemType hint);

  void GetMembers(std::vector<MemberExtent>& out) const override;

 protected:
  bool ReadMapped(uint8_t* buffer, uint64_t start, uint64_t count) override;

 private:
  bool ReadHalf(size_t half, uint8_t* buffer, uint64_t start, uint64_t count);
  std::array<std::unique_ptr<CDynamicVolumeDevice>, 2> halves_;
};

// One dynamic volume as the volume list takes it.
struct DynamicVolumeRecord {
  uint64_t sizeSectors = 0;
  std::u16string kindName;
  FileSystemType fileSystemType = FS_UNKNOWN;
  bool unreadable = false;  // its boot sector could not be read
  std::u16string label;
  char driveLetter = 0;
  std::shared_ptr<IDynamicDevice> device;
};

// Reads the database of every disk group found on the disks and appends one
// record per volume that has at least one of its disks here (a database
// describes the whole group, also volumes on disks that are not attached).
// Volumes come in the order of their records, group by group in the order
// their first disk is listed.
void ListDynamicVolumes(const std::vector<IStorageDev*>& disks, std::vector<DynamicVolumeRecord>& out);

// Builds the device of one volume of a parsed database; `members` are the
// listed disks of its group with their private headers. Null when the
// records do not make a volume that can be read.
struct LdmDisk {
  IStorageDev* device = nullptr;
  ldm::PrivateHeader header;
};
std::unique_ptr<CDynamicVolumeDevice> BuildDynamicVolume(const ldm::Database& db, const ldm::VolumeRecord& volume,
                                                         const std::vector<LdmDisk>& members,
                                                         const std::string& diskGroupName);

// The kind's display name of a listed dynamic volume ("RAID5"); empty for
// any other item.
std::string DynamicVolumeKindOf(const DriveItem& item);

// The dynamic-volume step of the volume list: one item of kind 1 per
// volume, its member extents (at most 32) and its member disks'
// descriptions. Partitions of a GPT dynamic disk that only hold the
// database and the volumes' data are taken out of `items` first.
void AppendDynamicVolumeItems(DiskList& disks, DriveList& items);
