// Windows binding of RawDevice: physical drives, volumes and image files,
// opened for reading only.
#include <windows.h>
#include <ntddscsi.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/raw_device.h"
#include "platform/sector_reads.h"
#include "platform/windows/wide.h"

namespace platform {
namespace {

constexpr uint32_t kDefaultHeads = 255;
constexpr uint32_t kDefaultSectorsPerTrack = 63;
// One ReadFile call is kept below this: some USB bridges fail larger ones.
constexpr DWORD kMaxReadChunk = 8u << 20;
// The storage descriptor is asked into a buffer of this size; its texts
// lie within it at the offsets it gives.
constexpr DWORD kDescriptorBytes = 1024;

bool IsDevicePath(const std::string& path) {
  return path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0 || path.rfind("//./", 0) == 0;
}

// A text of the storage descriptor at `offset`: zero-terminated, within the
// bytes the call returned, blanks at either end dropped.
std::string DescriptorText(const std::vector<uint8_t>& buffer, DWORD returned, DWORD offset) {
  if (offset == 0 || offset >= returned || returned > buffer.size()) return {};
  size_t end = offset;
  while (end < returned && buffer[end] != 0) ++end;
  std::string s(reinterpret_cast<const char*>(buffer.data()) + offset, end - offset);
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

class WindowsRawDevice final : public RawDevice {
 public:
  WindowsRawDevice(HANDLE handle, std::string path, bool is_device)
      : handle_(handle), path_(std::move(path)), is_device_(is_device) {
    // A disk or volume takes only reads of its own whole sectors.
    DiskGeometry geometry;
    if (is_device_ && GetGeometry(&geometry) && geometry.bytes_per_sector >= 512 &&
        geometry.bytes_per_sector <= 65536 && (geometry.bytes_per_sector & (geometry.bytes_per_sector - 1)) == 0)
      sector_size_ = geometry.bytes_per_sector;
  }
  ~WindowsRawDevice() override { ::CloseHandle(handle_); }

  bool ReadAt(uint64_t offset, void* buffer, size_t length, size_t* transferred) override {
    return ReadThroughWholeSectors(offset, buffer, length, transferred, sector_size_,
                                   [this](uint64_t at, void* out, size_t bytes, size_t* got) {
                                     return ReadWholeSectors(at, out, bytes, got);
                                   });
  }

  bool GetLength(uint64_t* bytes) override {
    if (!is_device_) {
      LARGE_INTEGER size{};
      if (!::GetFileSizeEx(handle_, &size)) return false;
      *bytes = static_cast<uint64_t>(size.QuadPart);
      return true;
    }
    GET_LENGTH_INFORMATION info{};
    DWORD returned = 0;
    if (!::DeviceIoControl(handle_, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &info, sizeof info, &returned, nullptr))
      return false;
    *bytes = static_cast<uint64_t>(info.Length.QuadPart);
    return true;
  }

  bool GetGeometry(DiskGeometry* g) override {
    if (is_device_) {
      // The extended answer carries the disk size after the geometry; only
      // the geometry is taken from it.
      std::vector<uint8_t> buffer(sizeof(DISK_GEOMETRY_EX) + 256);
      DWORD returned = 0;
      if (::DeviceIoControl(handle_, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, buffer.data(),
                            static_cast<DWORD>(buffer.size()), &returned, nullptr) &&
          returned >= sizeof(DISK_GEOMETRY)) {
        DISK_GEOMETRY geo{};
        std::memcpy(&geo, buffer.data(), sizeof geo);
        g->cylinders = static_cast<uint64_t>(geo.Cylinders.QuadPart);
        // The system's media type codes are the ones the disk listing uses.
        g->media_type = static_cast<int>(geo.MediaType);
        g->tracks_per_cylinder = geo.TracksPerCylinder;
        g->sectors_per_track = geo.SectorsPerTrack;
        g->bytes_per_sector = geo.BytesPerSector;
        return true;
      }
      DISK_GEOMETRY geo{};
      if (::DeviceIoControl(handle_, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geo, sizeof geo, &returned, nullptr)) {
        g->cylinders = static_cast<uint64_t>(geo.Cylinders.QuadPart);
        g->media_type = static_cast<int>(geo.MediaType);
        g->tracks_per_cylinder = geo.TracksPerCylinder;
        g->sectors_per_track = geo.SectorsPerTrack;
        g->bytes_per_sector = geo.BytesPerSector;
        return true;
      }
      return false;
    }
    // An image file: the geometry a fixed disk of its size would report.
    uint64_t length = 0;
    if (!GetLength(&length)) return false;
    g->bytes_per_sector = 512;
    g->media_type = kMediaFixed;
    g->tracks_per_cylinder = kDefaultHeads;
    g->sectors_per_track = kDefaultSectorsPerTrack;
    g->cylinders = length / (uint64_t{kDefaultHeads} * kDefaultSectorsPerTrack * 512);
    return true;
  }

  bool ReadCapacity10(int target, uint32_t* last_lba) override {
    if (!is_device_ || target < 0 || target > 255) return false;
    // The request block, then the sense area and the data the command returns.
    struct Request {
      SCSI_PASS_THROUGH spt;
      UCHAR sense[32];
      UCHAR data[8];
    } request{};
    request.spt.Length = sizeof(SCSI_PASS_THROUGH);
    request.spt.PathId = 0;
    request.spt.TargetId = static_cast<UCHAR>(target);
    request.spt.Lun = 0;
    request.spt.CdbLength = 10;
    request.spt.SenseInfoLength = sizeof request.sense;
    request.spt.DataIn = SCSI_IOCTL_DATA_IN;
    request.spt.DataTransferLength = sizeof request.data;
    request.spt.TimeOutValue = 4;
    request.spt.DataBufferOffset = offsetof(Request, data);
    request.spt.SenseInfoOffset = offsetof(Request, sense);
    request.spt.Cdb[0] = 0x25;  // READ CAPACITY (10)
    DWORD returned = 0;
    if (!::DeviceIoControl(handle_, IOCTL_SCSI_PASS_THROUGH, &request, sizeof request, &request, sizeof request,
                           &returned, nullptr))
      return false;
    if (request.spt.ScsiStatus != 0 || request.spt.DataTransferLength != sizeof request.data) return false;
    const UCHAR* d = request.data;
    *last_lba = (uint32_t{d[0]} << 24) | (uint32_t{d[1]} << 16) | (uint32_t{d[2]} << 8) | d[3];
    return true;
  }

  bool QueryDescriptor(StorageDescriptor* out) override {
    if (!is_device_) {
      // An image file has no hardware; its name is what tells it apart.
      *out = StorageDescriptor{};
      const size_t slash = path_.find_last_of("/\\");
      out->product = slash == std::string::npos ? path_ : path_.substr(slash + 1);
      return true;
    }
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::vector<uint8_t> buffer(kDescriptorBytes);
    DWORD returned = 0;
    if (!::DeviceIoControl(handle_, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer.data(),
                           kDescriptorBytes, &returned, nullptr) ||
        returned < sizeof(STORAGE_DEVICE_DESCRIPTOR) - 1)
      return false;
    STORAGE_DEVICE_DESCRIPTOR d{};
    std::memcpy(&d, buffer.data(), std::min<size_t>(sizeof d, returned));
    *out = StorageDescriptor{};
    out->bus_type = static_cast<uint32_t>(d.BusType);
    out->vendor = DescriptorText(buffer, returned, d.VendorIdOffset);
    out->product = DescriptorText(buffer, returned, d.ProductIdOffset);
    out->revision = DescriptorText(buffer, returned, d.ProductRevisionOffset);
    out->serial = DescriptorText(buffer, returned, d.SerialNumberOffset);
    return true;
  }

  const std::string& Path() const override { return path_; }

 private:
  // Reads at a position in chunks a USB bridge takes; the device's own
  // sector bounds are the caller's to keep.
  bool ReadWholeSectors(uint64_t offset, void* buffer, size_t length, size_t* transferred) {
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    bool ok = true;
    while (done < length) {
      const DWORD want = static_cast<DWORD>(std::min<size_t>(length - done, kMaxReadChunk));
      const uint64_t at = offset + done;
      // A synchronous handle reads at the position the OVERLAPPED names,
      // so concurrent readers need no shared file pointer.
      OVERLAPPED ov{};
      ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
      ov.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD got = 0;
      if (!::ReadFile(handle_, out + done, want, &got, &ov)) {
        const DWORD err = ::GetLastError();
        if (err != ERROR_HANDLE_EOF) ok = false;
        break;
      }
      if (got == 0) break;  // the end of the file or device
      done += got;
    }
    if (transferred) *transferred = done;
    return ok;
  }

  HANDLE handle_;
  std::string path_;
  bool is_device_;
  uint32_t sector_size_ = 512;
};

}  // namespace

std::unique_ptr<RawDevice> OpenRawDevice(const std::string& path, int* error) {
  // GENERIC_READ only: nothing in this program ever writes to a scanned
  // device. Others may keep reading and writing it (a mounted volume).
  const std::wstring system_path = SystemPathOf(path);
  // A folder is refused by name: opened, it would fail as "Access is denied".
  if (const DWORD attributes = ::GetFileAttributesW(system_path.c_str());
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (error) *error = kRefusedFolder;
    return nullptr;
  }
  HANDLE h = ::CreateFileW(system_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = LastError();
    return nullptr;
  }
  // An image named in the long form ("\\?\D:\disk.img") is a file,
  // whatever its form says: the disk questions asked of a file would be
  // answered by the disk beneath it (its length, its geometry).
  const bool is_device = IsDevicePath(path) && !IsPlainFile(system_path);
  if (const DWORD type = ::GetFileType(h); !is_device && type != FILE_TYPE_DISK) {
    // Pipes and consoles (NUL, CON) are no disks.
    ::CloseHandle(h);
    if (error)
      *error = type == FILE_TYPE_PIPE ? kRefusedPipe : type == FILE_TYPE_CHAR ? kRefusedCharacterDevice : kRefusedOther;
    return nullptr;
  }
  return std::make_unique<WindowsRawDevice>(h, path, is_device);
}

std::string ErrorText(int error) {
  if (const char* refusal = RefusalText(error)) return refusal;
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 && text != nullptr ? Narrow(text, n) : "error " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out;
}

}  // namespace platform
