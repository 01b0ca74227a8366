/*
 * CVolumeDevice reads sectors of kSectorSize bytes from a platform raw device opened by path or by
 * floppy letter. CVolumeDev shifts each read by a fixed start sector into a parent device.
 * CPartitionDevice refuses reads outside its own extent, unless a redirect device has been set, in
 * which case every read and the size come from that device instead.
 */
#include "storage/devices.h"

#include <cctype>

#include "platform/system.h"

// --- CVolumeDevice ---

CVolumeDevice::CVolumeDevice(char letter) {
  // The cast to unsigned char keeps toupper defined for negative chars; a non-letter leaves
  // letter_ at 0 and the device unopened.
  char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (up < 'A' || up > 'Z') return;
  letter_ = up;
  // Only floppy drives have letters here; other letters name nothing.
  std::string path = platform::FloppyPath(up);
  if (!path.empty()) Open(path);
}

CVolumeDevice::CVolumeDevice(const std::string& path) { Open(path); }

CVolumeDevice::~CVolumeDevice() = default;

bool CVolumeDevice::Open(const std::string& path) {
  // The old handle is closed before the new open, so a failed reopen leaves the device closed
  // rather than still on the old path.
  raw_.reset();
  raw_ = platform::OpenRawDevice(path);
  return raw_ != nullptr;
}

bool CVolumeDevice::Close() {
  raw_.reset();
  return true;
}

int CVolumeDevice::GetMediaType() {
  platform::DiskGeometry geo;
  if (!raw_ || !raw_->GetGeometry(&geo)) return platform::kMediaUnknown;
  return geo.media_type;
}

uint64_t CVolumeDevice::GetSectorCount() {
  // A count set through SetSectorCount wins over the device length; 0 means none was set.
  if (fixedSectorCount_) return fixedSectorCount_;
  uint64_t length = 0;
  if (!raw_ || !raw_->GetLength(&length)) return 0;
  // A trailing partial sector is dropped.
  return length / kSectorSize;
}

bool CVolumeDevice::ReadSectors(void* buffer, uint64_t start, uint64_t count) {
  if (!raw_) return false;
  // No range check of its own: the operating system refuses what lies
  // beyond the volume, and a short read fails below.
  if (count > UINT64_MAX / kSectorSize || start > UINT64_MAX / kSectorSize) return false;
  size_t got = 0;
  bool ok = raw_->ReadAt(start * kSectorSize, buffer, static_cast<size_t>(count * kSectorSize), &got);
  // Success needs every requested sector: a short read that stops inside the last sector counts as
  // a failure.
  return ok && got / kSectorSize == count;
}

// --- CVolumeDev ---

bool CVolumeDev::ReadSectors(void* buffer, uint64_t start, uint64_t count) {
  // This refuses a start whose shift by start_ would wrap past 64 bits.
  if (start > UINT64_MAX - start_) return false;
  return parent_->ReadSectors(buffer, start + start_, count);
}

uint64_t CVolumeDev::GetSectorCount() {
  uint64_t n = parent_->GetSectorCount();
  // A parent no larger than the start gives 0 instead of wrapping.
  return n > start_ ? n - start_ : 0;
}

// --- CPartitionDevice ---

CPartitionDevice::~CPartitionDevice() = default;

bool CPartitionDevice::ReadSectors(void* buffer, uint64_t start, uint64_t count) {
  // A redirected partition applies no bounds of its own; the redirect device's size and checks
  // govern.
  if (redirect_) return redirect_->ReadSectors(buffer, start, count);
  // This is written as a subtraction so it cannot overflow: with count_ 100 and start 90, a count
  // of 10 is allowed and 11 is refused.
  if (start >= count_ || count > count_ - start) return false;
  return parent_->ReadSectors(buffer, start_ + start, count);
}

uint64_t CPartitionDevice::GetSectorCount() {
  return redirect_ ? redirect_->GetSectorCount() : count_;
}
