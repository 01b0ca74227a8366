#include "storage/disk_dev.h"

#include <algorithm>

#include "platform/system.h"

const char* BusNameOf(uint32_t bus_type) {
  switch (bus_type) {
    case 1: return "SCSI Disk Device";
    case 2: return "ATAPI Bus";
    case 3: return "ATA Bus";
    case 4: return "1394 Disk Device";
    case 5: return "SSA Disk Device";
    case 6: return "FIBER Disk Device";
    case 7: return "USB Device";
    case 8: return "RAID Disk Device";
    default: return "";
  }
}

std::string CleanIdentityText(const std::string& raw) {
  std::string s = raw.substr(0, std::min<size_t>(raw.find('\0'), 259));
  // The text ends after the first blank of its first run of two or more
  // blanks (descriptors pad their fields with blanks).
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == ' ' && s[i - 1] == ' ') {
      s.resize(i);
      break;
    }
  }
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  s.erase(0, first);
  // The one blank left before the padding is of no use to anyone.
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

CDiskDev::CDiskDev(int drive_number) : driveNumber_(drive_number) {
  if (drive_number < 0) return;
  auto disks = platform::ListDisks();
  if (static_cast<size_t>(drive_number) >= disks.size()) return;
  raw_ = platform::OpenRawDevice(disks[static_cast<size_t>(drive_number)].path, &openError_);
}

CDiskDev::CDiskDev(const std::string& path, int drive_number) : driveNumber_(drive_number) {
  raw_ = platform::OpenRawDevice(path, &openError_);
}

CDiskDev::CDiskDev(std::unique_ptr<platform::RawDevice> raw, int drive_number)
    : raw_(std::move(raw)), driveNumber_(drive_number) {}

CDiskDev::~CDiskDev() = default;

std::string CDiskDev::GetPath() const { return raw_ ? raw_->Path() : std::string(); }

bool CDiskDev::GetGeometry(platform::DiskGeometry* geometry) {
  return raw_ && raw_->GetGeometry(geometry);
}

uint32_t CDiskDev::GetLogicalSectorSize() {
  platform::DiskGeometry geo;
  if (!GetGeometry(&geo) || geo.bytes_per_sector == 0) return kSectorSize;
  return geo.bytes_per_sector;
}

bool CDiskDev::ReadSectors(void* buffer, uint64_t start, uint64_t count) {
  if (!raw_) return false;
  if (start >= sectorCount_) return false;
  // A request running past the end is shortened; the rest of the caller's
  // buffer keeps what it held.
  if (count > sectorCount_ - start) count = sectorCount_ - start;
  size_t bytes = static_cast<size_t>(count * kSectorSize);
  size_t got = 0;
  bool ok = raw_->ReadAt(start * kSectorSize, buffer, bytes, &got);
  return ok && got / kSectorSize == count;
}

uint64_t CDiskDev::GetSectorCount() {
  if (!raw_) return 0;
  platform::DiskGeometry geo;
  if (!raw_->GetGeometry(&geo)) return 0;
  // Kept 64 bits wide throughout: disks above 2 TiB must keep their size.
  const uint64_t track = uint64_t{geo.tracks_per_cylinder} * geo.sectors_per_track;
  const uint64_t g = geo.cylinders * track;
  uint64_t answer = g;
  uint64_t length = 0;
  if (raw_->GetLength(&length) && length / kSectorSize >= g) {
    answer = length / kSectorSize;
  } else {
    // The length query failed or undercounts: ask the device itself, and
    // believe it only within one cylinder beyond the geometry.
    uint32_t lba = 0;
    uint64_t t0 = raw_->ReadCapacity10(0, &lba) ? uint64_t{lba} + 1 : 0;
    uint64_t t1 = raw_->ReadCapacity10(1, &lba) ? uint64_t{lba} + 1 : 0;
    const uint64_t u = g + track;
    auto plausible = [&](uint64_t v) { return v > g && v < u; };
    if (t0 == t1 && t0 != 0) {
      if (plausible(t0)) answer = t0;
    } else if (t0 != 0 || t1 != 0) {
      if (plausible(t0))
        answer = t0;
      else if (plausible(t1))
        answer = t1;
    }
  }
  sectorCount_ = answer;
  return answer;
}

bool CDiskDev::QueryIdentity(DiskIdentity* identity) {
  *identity = DiskIdentity{};
  if (!raw_) return false;
  platform::StorageDescriptor d;
  if (!raw_->QueryDescriptor(&d)) return false;
  identity->busType = d.bus_type;
  busType_ = d.bus_type;
  identity->busName = BusNameOf(d.bus_type);
  identity->vendor = CleanIdentityText(d.vendor);
  identity->product = CleanIdentityText(d.product);
  identity->revision = CleanIdentityText(d.revision);
  identity->serial = CleanIdentityText(d.serial);
  identity_ = *identity;
  return true;
}
