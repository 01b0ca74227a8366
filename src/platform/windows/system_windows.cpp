// Windows binding of the disk list, the volumes and their mount paths, and
// the program's folders.
#include <windows.h>
#include <io.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <vector>

#include "common/identity.h"
#include "platform/machine_disks.h"
#include "platform/system.h"
#include "platform/windows/wide.h"

namespace platform {
namespace {

// Physical drives are numbered by the system from 0; numbers may have gaps
// (a disk removed), so every number up to this is tried.
constexpr int kMaxPhysicalDrives = 64;
// At most this many volumes are listed; a machine with more is unusual.
constexpr int kMaxVolumes = 1024;
// Disk extents of one volume asked at most (a dynamic volume over many disks).
constexpr DWORD kMaxExtents = 64;

std::string PhysicalDrivePath(unsigned number) { return "\\\\.\\PhysicalDrive" + std::to_string(number); }
std::string PhysicalDriveName(unsigned number) { return "PhysicalDrive" + std::to_string(number); }

// A handle for questions only (no read or write access), as the system
// allows on devices without administrator rights.
HANDLE OpenForQuery(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Disk and partition number of a device ("\\.\PhysicalDrive1", a volume).
std::optional<DevNumber> DeviceNumberOf(const std::wstring& device) {
  ScopedHandle h(OpenForQuery(device));
  if (!h.valid()) return std::nullopt;
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  if (!::DeviceIoControl(h.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                         nullptr))
    return std::nullopt;
  return DevNumber{static_cast<uint32_t>(number.DeviceNumber), static_cast<uint32_t>(number.PartitionNumber)};
}

// The volume GUID path of the volume holding `path` ("\\?\Volume{...}\"),
// with the root folder of that volume; false when the path is on none.
bool VolumeOfPath(const std::string& path, std::wstring* volume, std::wstring* root) {
  wchar_t mount[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(SystemPathOf(path).c_str(), mount, MAX_PATH)) return false;
  wchar_t name[MAX_PATH + 1] = {};
  if (!::GetVolumeNameForVolumeMountPointW(mount, name, MAX_PATH)) return false;
  *volume = name;
  if (root) *root = mount;
  return true;
}

// The whole disks a volume's data lies on: one for a partition, several for
// a dynamic volume over several disks.
std::set<std::string> DisksOfVolume(std::wstring volume) {
  std::set<std::string> out;
  // The device, not the root folder: without the trailing backslash.
  if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
  ScopedHandle h(OpenForQuery(volume));
  if (!h.valid()) return out;
  std::vector<uint8_t> buffer(sizeof(VOLUME_DISK_EXTENTS) + kMaxExtents * sizeof(DISK_EXTENT));
  DWORD returned = 0;
  if (::DeviceIoControl(h.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(),
                        static_cast<DWORD>(buffer.size()), &returned, nullptr) &&
      returned >= offsetof(VOLUME_DISK_EXTENTS, Extents)) {
    const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data());
    const DWORD fit = (returned - offsetof(VOLUME_DISK_EXTENTS, Extents)) / sizeof(DISK_EXTENT);
    const DWORD count = std::min<DWORD>({extents->NumberOfDiskExtents, kMaxExtents, fit});
    for (DWORD i = 0; i < count; ++i) out.insert(PhysicalDriveName(extents->Extents[i].DiskNumber));
    if (!out.empty()) return out;
  }
  STORAGE_DEVICE_NUMBER number{};
  if (::DeviceIoControl(h.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                        nullptr))
    out.insert(PhysicalDriveName(number.DeviceNumber));
  return out;
}

// The mount table's entry of one volume at one of its mount paths.
MountEntry EntryOf(const std::wstring& volume, const std::wstring& mount_point) {
  MountEntry e;
  e.mount_point = Narrow(mount_point);
  e.source = Narrow(volume);
  wchar_t fs_name[MAX_PATH + 1] = {};
  DWORD flags = 0;
  if (::GetVolumeInformationW(mount_point.c_str(), nullptr, 0, nullptr, nullptr, &flags, fs_name, MAX_PATH)) {
    e.fs_type = Narrow(fs_name);
    e.read_only = (flags & FILE_READ_ONLY_VOLUME) != 0;
  }
  std::wstring device = volume;
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  if (auto number = DeviceNumberOf(device)) {
    e.dev_major = number->major;
    e.dev_minor = number->minor;
  }
  return e;
}

}  // namespace

std::vector<DiskEntry> ListMachineDisks() {
  std::vector<DiskEntry> out;
  for (unsigned n = 0; n < kMaxPhysicalDrives; ++n) {
    ScopedHandle h(OpenForQuery(Widen(PhysicalDrivePath(n))));
    if (h.valid()) out.push_back({PhysicalDrivePath(n), PhysicalDriveName(n), false});
  }
  return out;
}

std::vector<MountEntry> ListMounts() {
  std::vector<MountEntry> out;
  wchar_t volume[MAX_PATH + 1] = {};
  HANDLE find = ::FindFirstVolumeW(volume, MAX_PATH);
  if (find == INVALID_HANDLE_VALUE) return out;
  int count = 0;
  do {
    // The mount paths of the volume: drive letters and mount folders, each
    // ending in a backslash, the list ended by an empty one.
    std::vector<wchar_t> paths(MAX_PATH + 1);
    DWORD needed = 0;
    if (!::GetVolumePathNamesForVolumeNameW(volume, paths.data(), static_cast<DWORD>(paths.size()), &needed)) {
      if (::GetLastError() != ERROR_MORE_DATA || needed == 0 || needed > 65536) continue;
      paths.assign(needed, L'\0');
      if (!::GetVolumePathNamesForVolumeNameW(volume, paths.data(), needed, &needed)) continue;
    }
    for (const wchar_t* p = paths.data(); p < paths.data() + paths.size() && *p != L'\0'; p += std::wcslen(p) + 1)
      out.push_back(EntryOf(volume, p));
  } while (++count < kMaxVolumes && ::FindNextVolumeW(find, volume, MAX_PATH));
  ::FindVolumeClose(find);
  return out;
}

// The system names the file system itself ("NTFS", "FAT32", "FAT", "exFAT").
MountKind KindOfMount(const MountEntry& mount) {
  const std::string& t = mount.fs_type;
  if (t == "FAT" || t == "FAT32" || t == "FAT12" || t == "FAT16") return MountKind::kFat;
  if (t == "NTFS") return MountKind::kNtfs;
  if (t == "exFAT") return MountKind::kExfat;
  return MountKind::kOther;
}

std::optional<MountEntry> MountHolding(const std::string& path) {
  std::wstring volume, root;
  if (::GetFileAttributesW(SystemPathOf(path).c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if (!VolumeOfPath(path, &volume, &root)) return std::nullopt;
  return EntryOf(volume, root);
}

std::optional<DevNumber> BlockDeviceNumber(const std::string& device_path) {
  // A file system passes the storage questions asked of a file on to the
  // device beneath it, so a disk image would answer with its host disk's
  // number.
  const std::wstring path = SystemPathOf(device_path);
  if (IsPlainFile(path)) return std::nullopt;
  return DeviceNumberOf(path);
}

std::optional<DevNumber> HoldingDevice(const std::string& path) {
  std::wstring volume;
  if (!VolumeOfPath(path, &volume, nullptr)) return std::nullopt;
  if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
  return DeviceNumberOf(volume);
}

std::string PartitionNodeAt(const std::string& disk_path, uint64_t start_sector) {
  ScopedHandle h(OpenForQuery(SystemPathOf(disk_path)));
  if (!h.valid()) return {};
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  if (!::DeviceIoControl(h.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                         nullptr))
    return {};
  // The layout answer grows with the partitions: retry with more room while
  // the system says the buffer is too small (bounded).
  std::vector<uint8_t> buffer(12480);
  bool ok = false;
  for (int attempt = 0; attempt < 16 && !ok; ++attempt) {
    ok = ::DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(),
                           static_cast<DWORD>(buffer.size()), &returned, nullptr);
    if (!ok && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
    if (!ok) buffer.resize(buffer.size() + 3840);
  }
  if (!ok || returned < offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry)) return {};
  const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
  const size_t fit = (returned - offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry)) / sizeof(PARTITION_INFORMATION_EX);
  const size_t count = std::min<size_t>(layout->PartitionCount, fit);
  for (size_t i = 0; i < count; ++i) {
    const PARTITION_INFORMATION_EX& p = layout->PartitionEntry[i];
    // Start sectors are counted in 512-byte units, as the partition tables' readers do.
    if (p.PartitionNumber == 0 || static_cast<uint64_t>(p.StartingOffset.QuadPart) != start_sector * 512) continue;
    return "\\\\?\\GLOBALROOT\\Device\\Harddisk" + std::to_string(number.DeviceNumber) + "\\Partition" +
           std::to_string(p.PartitionNumber);
  }
  return {};
}

std::optional<DevNumber> WholeDiskOf(DevNumber dev) {
  // Partition 0 stands for the whole disk.
  if (dev.minor == 0) return std::nullopt;
  return DevNumber{dev.major, 0};
}

// An unlocked BitLocker volume is read through the volume itself here; no
// mapping device stands on it.
std::string DeviceMapperHolderOf(const std::string&) { return {}; }
std::string DeviceMapperName(DevNumber) { return {}; }

// The volume manager names a dynamic volume's device
// "\Device\HarddiskDmVolumes\<disk group>\<volume>"; the drive letter that
// stands for that device is its mount point. Without one, the mount paths of
// the volume's GUID path (a folder it is mounted on).
std::string DynamicVolumeMountPoint(const DynamicVolumeName& name, const std::vector<MountEntry>& mounts) {
  if (!name.volume.empty()) {
    const std::wstring wanted = Widen("\\Device\\HarddiskDmVolumes\\" + name.diskGroup + "\\" + name.volume);
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
      const wchar_t drive[] = {letter, L':', L'\0'};
      // The answer is a list of device names, the current one first, each
      // ended by a zero.
      wchar_t target[1024] = {};
      if (::QueryDosDeviceW(drive, target, 1024) != 0 && _wcsicmp(target, wanted.c_str()) == 0)
        return Narrow(std::wstring(drive) + L"\\");
    }
  }
  if (!name.guidPath.empty())
    for (const auto& m : mounts)
      if (_stricmp(m.source.c_str(), name.guidPath.c_str()) == 0) return m.mount_point;
  return {};
}

std::string DeviceNodeOf(DevNumber dev) {
  if (dev.minor == 0) return PhysicalDrivePath(dev.major);
  return "\\\\?\\GLOBALROOT\\Device\\Harddisk" + std::to_string(dev.major) + "\\Partition" + std::to_string(dev.minor);
}

std::set<std::string> DisksBeneathDevice(const std::string& device_path) {
  std::set<std::string> out;
  const std::wstring device = SystemPathOf(device_path);
  ScopedHandle h(OpenForQuery(device));
  if (!h.valid()) return out;
  // A volume answers with its extents; a disk or partition with its number.
  std::set<std::string> extents = DisksOfVolume(device);
  if (!extents.empty()) return extents;
  if (auto number = DeviceNumberOf(device)) out.insert(PhysicalDriveName(number->major));
  return out;
}

std::set<std::string> DisksBeneathPath(const std::string& path) {
  std::wstring volume;
  if (!VolumeOfPath(path, &volume, nullptr)) return {};
  return DisksOfVolume(volume);
}

// The system tables are the system's own here; tests that replace them
// are for the Linux tables.
void SetSystemRoot(const std::string&) {}

std::string VolumeDeviceOfName(const std::string& name) {
  const bool letter = name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
  if (letter && (name.size() == 2 || (name.size() == 3 && (name[2] == '\\' || name[2] == '/'))))
    return std::string("\\\\.\\") + static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))) + ":";
  return name;
}

std::string FloppyPath(char letter) {
  if (letter != 'A' && letter != 'B') return {};
  const DWORD drives = ::GetLogicalDrives();
  if ((drives & (1u << (letter - 'A'))) == 0) return {};
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  if (::GetDriveTypeW(root) != DRIVE_REMOVABLE) return {};
  return std::string("\\\\.\\") + letter + ":";
}

std::string ProgramDir() {
  std::vector<wchar_t> buffer(MAX_PATH);
  // Bounded: paths are at most 32,767 units long.
  while (buffer.size() <= 32768) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return ".";
    if (n < buffer.size()) {
      std::string exe = Narrow(buffer.data(), n);
      const size_t slash = exe.find_last_of("/\\");
      return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
  return ".";
}

std::string ProgramDataFile(const std::string& name) { return ProgramDataDir() + "\\" + name; }

std::string ProgramDataDir() {
  const std::string own = ProgramDir();
  // The program's folder when it may write there (a build tree, a portable
  // copy); an installed copy under Program Files keeps them per user.
  const std::string probe = own + "\\.brontalix-write-probe";
  HANDLE h = ::CreateFileW(SystemPathOf(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return own;
  }
  std::string base = GetEnv("LOCALAPPDATA");
  if (base.empty()) base = GetEnv("TEMP");
  if (base.empty()) base = ".";
  const std::string dir = base + "\\" + identity::kStateFolderName;
  // Failures surface when the log file cannot be made.
  ::CreateDirectoryW(SystemPathOf(dir).c_str(), nullptr);
  return dir;
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::string GetEnv(const char* name) {
  const std::wstring wide_name = Widen(name);
  const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (n == 0 || n > 32768) return {};
  std::vector<wchar_t> buffer(n);
  const DWORD got = ::GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), n);
  if (got == 0 || got >= n) return {};
  return Narrow(buffer.data(), got);
}

}  // namespace platform
