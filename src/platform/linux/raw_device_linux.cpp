// Linux binding of RawDevice: block devices and image files, read-only.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/sysfs.h"
#include "platform/raw_device.h"

namespace platform {
namespace {

constexpr uint32_t kDefaultHeads = 255;
constexpr uint32_t kDefaultSectorsPerTrack = 63;

class LinuxRawDevice final : public RawDevice {
 public:
  LinuxRawDevice(int fd, std::string path, bool is_block, dev_t rdev, uint64_t file_size)
      : fd_(fd), path_(std::move(path)), is_block_(is_block), rdev_(rdev), file_size_(file_size) {}
  ~LinuxRawDevice() override { ::close(fd_); }

  bool ReadAt(uint64_t offset, void* buffer, size_t length, size_t* transferred) override {
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    bool ok = true;
    while (done < length) {
      ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (n == 0) break;  // end of the device
      done += static_cast<size_t>(n);
    }
    if (transferred) *transferred = done;
    return ok;
  }

  bool GetLength(uint64_t* bytes) override {
    if (!is_block_) {
      struct stat st{};
      if (::fstat(fd_, &st) != 0) return false;
      *bytes = static_cast<uint64_t>(st.st_size);
      return true;
    }
    uint64_t size = 0;
    if (::ioctl(fd_, BLKGETSIZE64, &size) != 0) return false;
    *bytes = size;
    return true;
  }

  bool GetGeometry(DiskGeometry* g) override {
    uint64_t length = 0;
    if (!GetLength(&length)) return false;
    uint32_t heads = kDefaultHeads, spt = kDefaultSectorsPerTrack;
    g->bytes_per_sector = 512;
    g->media_type = kMediaFixed;
    if (is_block_) {
      struct hd_geometry geo{};
      // HDIO_GETGEO's cylinder count is 16 bits wide and useless on modern
      // disks; only heads and sectors per track are taken from it.
      if (::ioctl(fd_, HDIO_GETGEO, &geo) == 0 && geo.heads && geo.sectors) {
        heads = geo.heads;
        spt = geo.sectors;
      }
      int ssz = 0;
      if (::ioctl(fd_, BLKSSZGET, &ssz) == 0 && ssz > 0) g->bytes_per_sector = static_cast<uint32_t>(ssz);
      std::string dir = SysfsDirOf(major(rdev_), minor(rdev_));
      if (!dir.empty() && ReadSysfsText(dir + "/removable") == "1") g->media_type = kMediaRemovable;
      // Floppy drives answer a floppy media code, as the floppy listing expects.
      if (dir.rfind("/fd") != std::string::npos && dir.rfind("/fd") == dir.rfind('/')) g->media_type = kMediaFloppy;
    }
    g->tracks_per_cylinder = heads;
    g->sectors_per_track = spt;
    g->cylinders = length / (uint64_t{heads} * spt * 512);
    return true;
  }

  bool ReadCapacity10(int target, uint32_t* last_lba) override {
    // A Linux handle addresses a single device; there is no second target.
    if (!is_block_ || target != 0) return false;
    unsigned char cdb[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char data[8] = {};
    unsigned char sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = sizeof cdb;
    io.cmdp = cdb;
    io.dxfer_len = sizeof data;
    io.dxferp = data;
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.timeout = 4000;
    if (::ioctl(fd_, SG_IO, &io) != 0) return false;
    if ((io.info & SG_INFO_OK_MASK) != SG_INFO_OK || io.resid != 0) return false;
    *last_lba = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
    return true;
  }

  bool QueryDescriptor(StorageDescriptor* out) override {
    if (!is_block_) {
      // An image file has no hardware; its name is what tells it apart.
      *out = StorageDescriptor{};
      size_t slash = path_.rfind('/');
      out->product = slash == std::string::npos ? path_ : path_.substr(slash + 1);
      return true;
    }
    std::string dir = SysfsDirOf(major(rdev_), minor(rdev_));
    if (dir.empty()) return false;
    dir = WholeDiskSysfsDir(dir);
    *out = StorageDescriptor{};
    out->vendor = ReadSysfsText(dir + "/device/vendor", false);
    out->product = ReadSysfsText(dir + "/device/model", false);
    out->revision = ReadSysfsText(dir + "/device/rev", false);
    if (out->revision.empty()) out->revision = ReadSysfsText(dir + "/device/firmware_rev", false);
    out->serial = ReadSysfsText(dir + "/device/serial", false);
    if (out->serial.empty()) out->serial = ReadSysfsText(dir + "/serial", false);
    out->bus_type = BusTypeOfSysfsDir(dir);
    return !(out->vendor.empty() && out->product.empty() && out->serial.empty());
  }

  const std::string& Path() const override { return path_; }

 private:
  int fd_;
  std::string path_;
  bool is_block_;
  dev_t rdev_;
  uint64_t file_size_;
};

}  // namespace

namespace {

// 0 for what holds sectors to read: a regular file or a block device.
int RefusalOf(mode_t mode) {
  if (S_ISREG(mode) || S_ISBLK(mode)) return 0;
  if (S_ISDIR(mode)) return kRefusedFolder;
  if (S_ISCHR(mode)) return kRefusedCharacterDevice;
  if (S_ISFIFO(mode)) return kRefusedPipe;
  return kRefusedOther;
}

}  // namespace

std::unique_ptr<RawDevice> OpenRawDevice(const std::string& path, int* error) {
  // Refused before it is opened: opening a FIFO waits for a writer, and a
  // character device such as a tape may act on being opened.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    if (error) *error = errno;
    return nullptr;
  }
  if (const int refusal = RefusalOf(st.st_mode)) {
    if (error) *error = refusal;
    return nullptr;
  }
  // O_RDONLY only: nothing in this program ever writes to a scanned device.
  // O_NONBLOCK so that a path swapped for a FIFO after the stat still
  // returns at once; the fstat below refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = errno;
    return nullptr;
  }
  int failure = 0;
  if (::fstat(fd, &st) != 0)
    failure = errno;
  else
    failure = RefusalOf(st.st_mode);
  // Reads of a file or disk wait for their data, as every reader expects.
  if (failure == 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) failure = errno;
  }
  if (failure) {
    if (error) *error = failure;
    ::close(fd);
    return nullptr;
  }
  bool is_block = S_ISBLK(st.st_mode);
  // Tell the kernel we stream front to back; the scan reads each sector once.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<LinuxRawDevice>(fd, path, is_block, st.st_rdev,
                                          static_cast<uint64_t>(st.st_size));
}

std::string ErrorText(int error) {
  if (const char* refusal = RefusalText(error)) return refusal;
  return std::strerror(error);
}

}  // namespace platform
