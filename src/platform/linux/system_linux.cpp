// Linux binding of the system queries: disk list, mounts, folders.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "common/identity.h"
#include "platform/linux/sysfs.h"
#include "platform/machine_disks.h"
#include "platform/system.h"

namespace platform {
namespace {

// Guards the test root while the disks are listed.
std::mutex g_disk_lock;
// Prefix of every system table read (empty: the real ones); set by tests.
std::string g_root;

// Loop devices listed at most. A desktop with snap packages has dozens
// attached, and an image the user attached with losetup takes the first free
// number after them, so the bound is far above what a desktop has; it only
// keeps a machine with thousands of them listable. Whole disks and image
// files are never cut.
constexpr size_t kMaxLoopDisks = 256;
// Levels followed from a file system down to its disks: device-mapper over
// md over partitions, a loop device's backing file on another mount, ...
constexpr int kMaxStackDepth = 8;

std::string Trim(std::string s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return names;
}

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return {};
  return buf;
}

// Name order in which "sdb" comes before "sdaa" and "loop2" before "loop10".
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isdigit(static_cast<unsigned char>(a[i])) && isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ie = i, je = j;
      while (ie < a.size() && isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && isdigit(static_cast<unsigned char>(b[je]))) ++je;
      unsigned long long x = std::strtoull(a.substr(i, ie - i).c_str(), nullptr, 10);
      unsigned long long y = std::strtoull(b.substr(j, je - j).c_str(), nullptr, 10);
      if (x != y) return x < y;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) {
      // Shorter alphabetic prefixes first: "sdb" < "sdaa".
      return a[i] < b[j];
    }
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

bool IsLoopName(const std::string& name) { return name.rfind("loop", 0) == 0; }

bool IsListedDisk(const std::string& name) {
  static const char* const kPrefixes[] = {"sd", "nvme", "vd", "xvd", "mmcblk", "loop"};
  bool match = false;
  for (const char* p : kPrefixes)
    if (name.rfind(p, 0) == 0) match = true;
  if (!match) return false;
  // mmcblk0boot0 and mmcblk0rpmb are hardware areas, not the card's data.
  if (name.find("boot") != std::string::npos || name.find("rpmb") != std::string::npos) return false;
  if (IsLoopName(name)) return Exists(SystemPath("/sys/block/" + name + "/loop/backing_file"));
  return true;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Unescape(const std::string& s) {
  // Mount table fields escape blanks and backslashes as \ooo.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && isdigit(static_cast<unsigned char>(s[i + 1]))) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string SystemPath(const std::string& absolute_path) { return g_root + absolute_path; }

void SetSystemRoot(const std::string& root) {
  std::lock_guard<std::mutex> g(g_disk_lock);
  g_root = root;
}

std::string ReadSysfsText(const std::string& path, bool trim) {
  std::ifstream f(path);
  if (!f) return {};
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (trim) return Trim(s);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string SysfsDirOf(uint32_t major_number, uint32_t minor_number) {
  return RealPath(SystemPath("/sys/dev/block/" + std::to_string(major_number) + ":" + std::to_string(minor_number)));
}

std::string WholeDiskSysfsDir(const std::string& dir) {
  if (Exists(dir + "/partition")) {
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos) return dir.substr(0, slash);
  }
  return dir;
}

uint32_t BusTypeOfSysfsDir(const std::string& full_dir) {
  // Only the part below the root tells the bus (a test root's own folder
  // names must not).
  const std::string dir = full_dir.rfind(g_root, 0) == 0 ? full_dir.substr(g_root.size()) : full_dir;
  if (dir.find("/usb") != std::string::npos) return 7;
  if (dir.find("/ata") != std::string::npos) return 3;
  if (dir.find("/host") != std::string::npos || dir.find("/target") != std::string::npos) return 1;
  return 0;
}

std::vector<DiskEntry> ListMachineDisks() {
  std::vector<DiskEntry> out;
  std::lock_guard<std::mutex> g(g_disk_lock);
  std::vector<std::string> disks, loops;
  for (auto& n : ListDir(SystemPath("/sys/block"))) {
    if (!IsListedDisk(n)) continue;
    (IsLoopName(n) ? loops : disks).push_back(n);
  }
  std::sort(disks.begin(), disks.end(), NaturalLess);
  std::sort(loops.begin(), loops.end(), NaturalLess);
  if (loops.size() > kMaxLoopDisks) loops.resize(kMaxLoopDisks);
  // Real disks first: their numbers stay put whatever is attached later.
  for (auto* names : {&disks, &loops})
    for (auto& n : *names) out.push_back({SystemPath("/dev/" + n), n, false});
  return out;
}

std::vector<MountEntry> ListMounts() {
  std::vector<MountEntry> out;
  std::ifstream f(SystemPath("/proc/self/mountinfo"));
  std::string line;
  while (std::getline(f, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream in(line);
    std::string id, parent, devno, root, mnt, opts;
    if (!(in >> id >> parent >> devno >> root >> mnt >> opts)) continue;
    std::string tok;
    while (in >> tok && tok != "-") {
    }
    std::string type, source;
    in >> type >> source;
    MountEntry e;
    if (std::sscanf(devno.c_str(), "%u:%u", &e.dev_major, &e.dev_minor) != 2) continue;
    e.mount_point = Unescape(mnt);
    e.fs_type = type;
    e.source = Unescape(source);
    e.read_only = opts == "ro" || opts.rfind("ro,", 0) == 0;
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<MountEntry> MountHolding(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  const std::string full = resolved;
  std::optional<MountEntry> best;
  for (MountEntry& m : ListMounts()) {
    const std::string& mp = m.mount_point;
    const bool inside =
        mp == "/" || full == mp || (full.rfind(mp, 0) == 0 && full.size() > mp.size() && full[mp.size()] == '/');
    if (inside && (!best || mp.size() >= best->mount_point.size())) best = std::move(m);
  }
  return best;
}

MountKind KindOfMount(const MountEntry& mount) {
  const std::string& t = mount.fs_type;
  if (t == "vfat" || t == "msdos" || t == "fat") return MountKind::kFat;
  if (t == "ntfs" || t == "ntfs3") return MountKind::kNtfs;
  if (t == "exfat") return MountKind::kExfat;
  if (t != "fuseblk") return MountKind::kOther;
  const int fd = ::open(mount.source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return MountKind::kOther;
  char head[11] = {};
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  if (got != static_cast<ssize_t>(sizeof head)) return MountKind::kOther;
  const std::string name(head + 3, 8);
  if (name == "NTFS    ") return MountKind::kNtfs;
  if (name == "EXFAT   ") return MountKind::kExfat;
  return MountKind::kOther;
}

std::optional<DevNumber> BlockDeviceNumber(const std::string& device_path) {
  struct stat st{};
  if (::stat(device_path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  return DevNumber{major(st.st_rdev), minor(st.st_rdev)};
}

std::optional<DevNumber> HoldingDevice(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return DevNumber{major(st.st_dev), minor(st.st_dev)};
}

std::string PartitionNodeAt(const std::string& disk_path, uint64_t start_sector) {
  auto dev = BlockDeviceNumber(disk_path);
  if (!dev) return {};
  std::string dir = SysfsDirOf(dev->major, dev->minor);
  if (dir.empty()) return {};
  for (auto& n : ListDir(dir)) {
    std::string sub = dir + "/" + n;
    if (!Exists(sub + "/partition")) continue;
    std::string start = ReadSysfsText(sub + "/start");
    if (!start.empty() && std::strtoull(start.c_str(), nullptr, 10) == start_sector) return SystemPath("/dev/" + n);
  }
  return {};
}

std::optional<DevNumber> WholeDiskOf(DevNumber dev) {
  std::string dir = SysfsDirOf(dev.major, dev.minor);
  for (int depth = 0; depth < 8 && !dir.empty(); ++depth) {
    // A device-mapper device (an unlocked encrypted volume) stands on its slave.
    auto slaves = ListDir(dir + "/slaves");
    if (!slaves.empty()) {
      dir = RealPath(dir + "/slaves/" + slaves.front());
      continue;
    }
    std::string whole = WholeDiskSysfsDir(dir);
    std::string devtext = ReadSysfsText(whole + "/dev");
    DevNumber out;
    if (std::sscanf(devtext.c_str(), "%u:%u", &out.major, &out.minor) != 2) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::string DeviceMapperHolderOf(const std::string& partition_node) {
  auto dev = BlockDeviceNumber(partition_node);
  if (!dev) return {};
  std::string dir = SysfsDirOf(dev->major, dev->minor);
  if (dir.empty()) return {};
  for (auto& n : ListDir(dir + "/holders"))
    if (n.rfind("dm-", 0) == 0) return SystemPath("/dev/" + n);
  return {};
}

std::string DeviceMapperName(DevNumber dev) {
  std::string dir = SysfsDirOf(dev.major, dev.minor);
  return dir.empty() ? std::string() : ReadSysfsText(dir + "/dm/name", true);
}

// Linux reaches a volume of dynamic disks through a device-mapper device
// named "ldm_vol_" + disk group + "_" + volume name.
std::string DynamicVolumeMountPoint(const DynamicVolumeName& name, const std::vector<MountEntry>& mounts) {
  if (name.volume.empty()) return {};
  const std::string wanted = "ldm_vol_" + name.diskGroup + "_" + name.volume;
  for (const auto& m : mounts)
    if (DeviceMapperName({m.dev_major, m.dev_minor}) == wanted) return m.mount_point;
  return {};
}

std::string DeviceNodeOf(DevNumber dev) {
  std::string dir = SysfsDirOf(dev.major, dev.minor);
  size_t slash = dir.rfind('/');
  if (dir.empty() || slash == std::string::npos) return {};
  std::string node = SystemPath("/dev/" + dir.substr(slash + 1));
  return Exists(node) ? node : std::string();
}

namespace {

// The sysfs folder of a block device node ("/dev/sdb1", "/dev/mapper/vg-x",
// "/dev/md0"); empty when the path is no block device sysfs describes.
std::string SysfsDirOfNode(const std::string& node) {
  if (g_root.empty()) {
    auto dev = BlockDeviceNumber(node);
    return dev ? SysfsDirOf(dev->major, dev->minor) : std::string();
  }
  // Under a test root the nodes are plain files or links named after the
  // device (/dev/mapper/NAME links to ../dm-N, as udev makes them).
  const std::string dev_dir = SystemPath("/dev/");
  std::string real = RealPath(node.rfind(dev_dir, 0) == 0 ? node : SystemPath(node));
  if (real.rfind(dev_dir, 0) != 0) return {};
  return RealPath(SystemPath("/sys/class/block/" + BaseName(real)));
}

void DisksBeneathPathInto(const std::string& path, int depth, std::set<std::string>& out);

// Follows a block device down to the whole disks that store its sectors.
// A loop device counts as a disk of its own; with `into_backing_files` also
// the disks its backing file lies on count, as writing into the loop device
// writes there (reading one never touches them).
void DisksBeneathDirInto(const std::string& dir, int depth, bool into_backing_files, std::set<std::string>& out) {
  if (dir.empty() || depth > kMaxStackDepth) return;
  // Device-mapper (LVM, dm-crypt) and md devices stand on their "slaves",
  // each of which may stand on others.
  auto slaves = ListDir(dir + "/slaves");
  if (!slaves.empty()) {
    for (auto& s : slaves) DisksBeneathDirInto(RealPath(dir + "/slaves/" + s), depth + 1, into_backing_files, out);
    return;
  }
  out.insert(BaseName(WholeDiskSysfsDir(dir)));
  std::string backing = into_backing_files ? ReadSysfsText(dir + "/loop/backing_file") : std::string();
  if (!backing.empty()) {
    // The kernel marks a backing file deleted since it was attached.
    const std::string deleted = " (deleted)";
    if (backing.size() > deleted.size() && backing.compare(backing.size() - deleted.size(), deleted.size(), deleted) == 0)
      backing.resize(backing.size() - deleted.size());
    DisksBeneathPathInto(backing, depth + 1, out);
  }
}

bool IsUnder(const std::string& path, const std::string& mount_point) {
  if (mount_point == "/") return true;
  return path.rfind(mount_point, 0) == 0 && (path.size() == mount_point.size() || path[mount_point.size()] == '/');
}

// The mount a path lies in: the longest mount point above it, the latest
// mounted where two share a point (the later one hides the earlier).
std::optional<MountEntry> MountOf(const std::string& real_path) {
  std::optional<MountEntry> best;
  for (auto& m : ListMounts())
    if (IsUnder(real_path, m.mount_point) && (!best || m.mount_point.size() >= best->mount_point.size())) best = m;
  return best;
}

void DisksBeneathPathInto(const std::string& path, int depth, std::set<std::string>& out) {
  if (depth > kMaxStackDepth) return;
  if (auto dev = HoldingDevice(path)) DisksBeneathDirInto(SysfsDirOf(dev->major, dev->minor), depth + 1, true, out);
  // FUSE, btrfs and overlay-like mounts have a device number of their own
  // that names no disk; the mount table's source does.
  const std::string real = RealPath(path);
  if (real.empty()) return;
  auto mount = MountOf(real);
  if (!mount || mount->source.empty() || mount->source[0] != '/') return;
  std::string dir = SysfsDirOfNode(mount->source);
  if (!dir.empty()) {
    DisksBeneathDirInto(dir, depth + 1, true, out);
    // A btrfs over several devices names only one of them as its source;
    // every member of the file system that one belongs to is written to.
    if (mount->fs_type == "btrfs") {
      const std::string name = BaseName(dir);
      const std::string fs_root = SystemPath("/sys/fs/btrfs");
      for (auto& fsid : ListDir(fs_root)) {
        const std::string devices = fs_root + "/" + fsid + "/devices";
        if (!Exists(devices + "/" + name)) continue;
        for (auto& member : ListDir(devices))
          DisksBeneathDirInto(RealPath(devices + "/" + member), depth + 1, true, out);
      }
    }
    return;
  }
  // A FUSE file system over an image file writes into that file.
  struct stat st{};
  if (::stat(mount->source.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    DisksBeneathPathInto(mount->source, depth + 1, out);
}

}  // namespace

std::set<std::string> DisksBeneathDevice(const std::string& device_path) {
  std::set<std::string> out;
  DisksBeneathDirInto(SysfsDirOfNode(device_path), 0, false, out);
  return out;
}

std::set<std::string> DisksBeneathPath(const std::string& path) {
  std::set<std::string> out;
  DisksBeneathPathInto(path, 0, out);
  return out;
}

// Volumes have no letters here.
std::string VolumeDeviceOfName(const std::string& name) { return name; }

std::string FloppyPath(char letter) {
  std::string path = letter == 'A' ? SystemPath("/dev/fd0") : letter == 'B' ? SystemPath("/dev/fd1") : "";
  return !path.empty() && Exists(path) ? path : std::string();
}

std::string ProgramDir() {
  std::string exe = RealPath("/proc/self/exe");
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

std::string ProgramDataFile(const std::string& name) { return ProgramDataDir() + "/" + name; }

std::string ProgramDataDir() {
  std::string own = ProgramDir();
  if (::access(own.c_str(), W_OK) == 0 && own.rfind("/usr", 0) != 0) return own;
  std::string base = GetEnv("XDG_STATE_HOME");
  if (base.empty()) {
    std::string home = GetEnv("HOME");
    base = (home.empty() ? std::string("/tmp") : home) + "/.local/state";
  }
  std::string dir = base + "/" + identity::kStateFolderName;
  // Create each level; failures surface when the log file cannot be made.
  for (size_t p = 1; p != std::string::npos;) {
    p = dir.find('/', p + 1);
    ::mkdir(dir.substr(0, p).c_str(), 0700);
  }
  return dir;
}

bool StderrIsTerminal() { return ::isatty(2) == 1; }

std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace platform
