/*
 * Tests the disk, partition and volume devices, the whole-sector read helper, the drive list and
 * the system disk listing. The disk-device tests run on FakeRaw, whose byte image, length,
 * geometry and capacity answers each test sets, so every CDiskDev rule can be driven case by case.
 * MakeRaw fills it so that the first byte of each 512-byte sector identifies that sector. The
 * loop-device and disk-list tests use real files and a made-up system root, and skip where the
 * platform lacks what they need.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/raw_device.h"
#include "platform/sector_reads.h"
#include "platform/system.h"
#include "storage/devices.h"
#include "storage/disk_dev.h"
#include "storage/drive_list.h"
#include "storage/memory_dev.h"
#include "support/test_support.h"

using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

// A platform device whose answers the test sets.
class FakeRaw : public platform::RawDevice {
 public:
  // Bytes served by ReadAt; the other fields below answer GetLength, GetGeometry and
  // ReadCapacity10.
  std::vector<uint8_t> data;
  bool lengthOk = true;
  uint64_t length = 0;
  platform::DiskGeometry geo{};
  bool geoOk = true;
  uint64_t cap0 = 0, cap1 = 0;  // sector counts answered by targets 0 and 1 (0: no answer)
  std::string path = "fake";

  // Succeeds even past the end of `data`, reporting 0 bytes transferred, so short reads show up
  // only in `transferred`.
  bool ReadAt(uint64_t offset, void* buffer, size_t len, size_t* transferred) override {
    size_t n = offset >= data.size() ? 0 : std::min<size_t>(len, data.size() - offset);
    if (n) std::memcpy(buffer, data.data() + offset, n);
    *transferred = n;
    return true;
  }
  bool GetLength(uint64_t* bytes) override {
    *bytes = length;
    return lengthOk;
  }
  bool GetGeometry(platform::DiskGeometry* g) override {
    *g = geo;
    return geoOk;
  }
  // Answers like READ CAPACITY(10), which reports the last block address, so a count of 100 comes
  // back as 99; a count of 0 makes the target give no answer.
  bool ReadCapacity10(int target, uint32_t* last) override {
    uint64_t v = target == 0 ? cap0 : cap1;
    if (!v) return false;
    *last = static_cast<uint32_t>(v - 1);
    return true;
  }
  // Fixed answer whose product has trailing blanks, which IdentityTextsAreCleaned expects to be
  // trimmed.
  bool QueryDescriptor(platform::StorageDescriptor* d) override {
    d->bus_type = 7;
    d->vendor = "Kingston";
    d->product = "DataTraveler 3.0    ";
    return true;
  }
  const std::string& Path() const override { return path; }
};

// Sector s starts with the byte s + 1 (taken mod 256), so sector 99 reads back as 100; with 100
// sectors the geometry's cylinder count is 100 / 16065 = 0.
std::unique_ptr<FakeRaw> MakeRaw(uint64_t sectors) {
  auto raw = std::make_unique<FakeRaw>();
  raw->data.resize(sectors * 512);
  for (uint64_t s = 0; s < sectors; ++s) raw->data[s * 512] = static_cast<uint8_t>(s + 1);
  raw->length = sectors * 512;
  raw->geo = {sectors / (255 * 63), platform::kMediaFixed, 255, 63, 512};
  return raw;
}

}  // namespace

TEST(DiskDev, ReadsAreBoundedByTheDiskEnd) {
  // The sector count of 100 comes from the raw length of 100 * 512 bytes.
  CDiskDev disk(MakeRaw(100), 0);
  ASSERT_EQ(disk.GetSectorCount(), 100u);
  std::vector<uint8_t> buf(10 * 512, 0xEE);
  EXPECT_TRUE(disk.ReadSectors(buf.data(), 99, 1));
  EXPECT_EQ(buf[0], 100);
  EXPECT_FALSE(disk.ReadSectors(buf.data(), 100, 1));
  // Ten sectors from four before the end: four are read, the rest of the
  // buffer keeps its old contents.
  std::fill(buf.begin(), buf.end(), 0xEE);
  // Sectors 96 to 99 are read, and sector 99 lands at buffer offset 3 * 512, so the read is cut at
  // the end rather than refused.
  EXPECT_TRUE(disk.ReadSectors(buf.data(), 96, 10));
  EXPECT_EQ(buf[3 * 512], 100);
  EXPECT_EQ(buf[4 * 512], 0xEE);
  EXPECT_EQ(buf.back(), 0xEE);

  CPartitionDevice part(&disk, 0, 100);
  // Unlike the disk, the partition refuses a request that runs past its own end.
  EXPECT_FALSE(part.ReadSectors(buf.data(), 96, 10));
}

TEST(DiskDev, ReadsFailBeforeTheSizeIsKnownAndWhenNotOpen) {
  CDiskDev disk(MakeRaw(10), 0);
  uint8_t buf[512];
  // GetSectorCount has not been called on this disk yet, so its size is unknown and the read
  // fails.
  EXPECT_FALSE(disk.ReadSectors(buf, 0, 1));
  // Neither an out-of-range index nor -1 opens a disk; both report no sectors and refuse reads.
  for (int n : {100000, -1}) {
    CDiskDev none(n);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.GetSectorCount(), 0u);
    EXPECT_FALSE(none.ReadSectors(buf, 0, 1));
  }
  EXPECT_EQ(CDiskDev(40).GetDiskIndex(), 40);
  // The test expects any negative index to be kept as -1.
  EXPECT_EQ(CDiskDev(-2).GetDiskIndex(), -1);
}

// One capacity scenario: whether GetLength succeeds and what it reports, the answers of targets 0
// and 1, and the sector count expected.
struct CapacityCase {
  const char* name;
  bool lengthOk;
  uint64_t length;  // in sectors
  uint64_t cap0, cap1;
  uint64_t expected;
};

// Lets gtest print a case by its name alone.
void PrintTo(const CapacityCase& c, std::ostream* os) { *os << c.name; }

class DiskCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(DiskCapacity, FallsBackToTheDeviceOnlyWithinOneCylinder) {
  const auto& c = GetParam();
  auto raw = MakeRaw(1);
  // 1000 cylinders * 16 heads * 63 sectors gives G = 1,008,000; one more cylinder of 16 * 63 =
  // 1008 sectors gives U = 1,009,008.
  raw->geo = {1000, platform::kMediaFixed, 16, 63, 512};  // G = 1,008,000; U = G + 1008
  raw->lengthOk = c.lengthOk;
  raw->length = c.length * 512;
  raw->cap0 = c.cap0;
  raw->cap1 = c.cap1;
  CDiskDev disk(std::move(raw), 0);
  EXPECT_EQ(disk.GetSectorCount(), c.expected) << c.name;
}

// Cases, as traced: a length of at least G is used as it is, even above U (5e9, which also needs
// 64 bits). Otherwise a target's capacity C is taken when G <= C < U. 1,009,008 equals U and falls
// back to G. A 5-sector length is passed over in favour of target 1. Target 0's answer of 5 is
// passed over in favour of target 1's 1,008,200. With nothing usable the result is G.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiskCapacity,
    ::testing::Values(CapacityCase{"length wins", true, 1008500, 0, 0, 1008500},
                      CapacityCase{"beyond 2 TiB keeps 64 bits", true, 5000000000ull, 0, 0, 5000000000ull},
                      CapacityCase{"no length, no capacity", false, 0, 0, 0, 1008000},
                      CapacityCase{"capacity inside the cylinder", false, 0, 1008500, 0, 1008500},
                      CapacityCase{"capacity too large", false, 0, 1009008, 0, 1008000},
                      CapacityCase{"capacity equal to geometry", false, 0, 1008000, 0, 1008000},
                      CapacityCase{"short length, target 1 answers", true, 5, 0, 1008001, 1008001},
                      CapacityCase{"targets agree", false, 0, 1008300, 1008300, 1008300},
                      CapacityCase{"target 0 implausible, 1 plausible", false, 0, 5, 1008200, 1008200}),
    [](const auto& param_info) {
      // gtest allows only letters, digits and underscores in test names, so every other character
      // of the case name becomes '_'.
      std::string n = param_info.param.name;
      for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(DiskDev, IdentityTextsAreCleaned) {
  CDiskDev disk(MakeRaw(1), 0);
  DiskIdentity id;
  ASSERT_TRUE(disk.QueryIdentity(&id));
  EXPECT_EQ(id.product, "DataTraveler 3.0");
  // The test expects bus type 7 to be described as "USB Device".
  EXPECT_EQ(id.busName, "USB Device");
  EXPECT_EQ(disk.GetBusType(), 7u);
  EXPECT_EQ(ComposeDiskDescription(id), "Kingston DataTraveler 3.0 USB Device");

  EXPECT_EQ(CleanIdentityText("ATA     "), "ATA");
  EXPECT_EQ(CleanIdentityText("   "), "");
  // The text ends at the first run of two blanks, so " junk" is dropped; a single leading blank is
  // kept out of the result.
  EXPECT_EQ(CleanIdentityText(" WDC WD10  junk"), "WDC WD10");
  EXPECT_EQ(CleanIdentityText("  hidden"), "");  // a run of blanks at the start ends the text
  DiskIdentity ata{3, "", "QEMU HARDDISK", "", "", "ATA Bus"};
  // With an empty vendor the description is the product alone; the "ATA Bus" name is not appended.
  EXPECT_EQ(ComposeDiskDescription(ata), "QEMU HARDDISK");
  DiskIdentity longname{1, "VENDORVENDORVENDOR", "PRODUCTPRODUCTPRODUCTPRODUCT", "", "", "SCSI Disk Device"};
  // The vendor, product and bus name together exceed 49 characters, and the composed description
  // is cut to 49.
  EXPECT_EQ(ComposeDiskDescription(longname).size(), 49u);
}

TEST(PartitionDevice, RefusesOutsideReadsAndFollowsItsRedirect) {
  CMemoryDev disk(200);
  disk.SectorData(50)[0] = 0x50;
  CPartitionDevice part(&disk, 50, 100);
  uint8_t buf[2 * 512];
  ASSERT_TRUE(part.ReadSectors(buf, 0, 1));
  EXPECT_EQ(buf[0], 0x50);
  // Sectors 98 and 99 are the last two of the 100-sector partition; 99 + 2 crosses its end.
  EXPECT_TRUE(part.ReadSectors(buf, 98, 2));
  EXPECT_FALSE(part.ReadSectors(buf, 99, 2));
  EXPECT_FALSE(part.ReadSectors(buf, 100, 1));
  // A start that would wrap around when the count is added is refused, not read from a small
  // sector.
  EXPECT_FALSE(part.ReadSectors(buf, UINT64_MAX, 2));

  auto redirect = std::make_unique<CMemoryDev>(30);
  redirect->SectorData(0)[0] = 0xAB;
  part.SetRedirect(std::move(redirect));
  // After SetRedirect the size is the redirect's, but the start sector stays the partition's own
  // 50.
  EXPECT_EQ(part.GetSectorCount(), 30u);
  EXPECT_EQ(part.GetStartSector(), 50u);
  ASSERT_TRUE(part.ReadSectors(buf, 0, 1));
  EXPECT_EQ(buf[0], 0xAB);
}

TEST(VolumeDevices, WindowsAndLetters) {
  CMemoryDev disk(100);
  disk.SectorData(10)[0] = 0x10;
  CVolumeDev window(&disk, 10);
  // The window starts at sector 10 of 100, leaving 90 sectors.
  EXPECT_EQ(window.GetSectorCount(), 90u);
  uint8_t buf[512];
  ASSERT_TRUE(window.ReadSectors(buf, 0, 1));
  EXPECT_EQ(buf[0], 0x10);

  // '1' is not a drive letter, so nothing opens and the media type is 0.
  CVolumeDevice digit('1');
  EXPECT_FALSE(digit.IsOpen());
  EXPECT_EQ(digit.GetMediaType(), 0);
  EXPECT_FALSE(digit.ReadSectors(buf, 0, 1));
}

TEST(DiskDev, LoopDeviceReadsTheSameBytesAsItsImage) {
  TempDir dir;
  std::string img = dir.File("loop.img");
  // 4 MiB of random bytes is 8192 sectors, and random data makes any offset error visible.
  ASSERT_EQ(RunCommand("head -c 4194304 /dev/urandom > " + ShellQuote(img)), 0);
  std::string why;
  auto loop = testsupport::LoopDevice::Attach(img, true, &why);
  if (!loop) GTEST_SKIP() << why;
  const std::string& dev = loop->path();

  CDiskDev block(dev, 0), file(img, 1);
  ASSERT_TRUE(block.IsOpen());
  ASSERT_EQ(block.GetSectorCount(), 8192u);
  ASSERT_EQ(file.GetSectorCount(), 8192u);
  platform::DiskGeometry geo;
  ASSERT_TRUE(block.GetGeometry(&geo));
  EXPECT_EQ(geo.bytes_per_sector, 512u);
  std::vector<uint8_t> a(1000 * 512), b(1000 * 512);
  // The last window, 7192 + 1000, ends exactly at sector 8192.
  for (uint64_t start : {0ull, 3000ull, 7192ull}) {
    ASSERT_TRUE(block.ReadSectors(a.data(), start, 1000));
    ASSERT_TRUE(file.ReadSectors(b.data(), start, 1000));
    EXPECT_EQ(a, b) << "at sector " << start;
  }
}

// A device of 4 KiB sectors that refuses any read not on its sector bounds,
// as a 4Kn disk on Windows does, and fails reads that reach `bad_from`.
struct WholeSectorDevice {
  std::vector<uint8_t> bytes;
  uint64_t bad_from = UINT64_MAX;
  size_t calls = 0;
  bool Read(uint64_t offset, void* buffer, size_t length, size_t* transferred) {
    ++calls;
    *transferred = 0;
    if (offset % 4096 != 0 || length % 4096 != 0) return false;
    if (offset >= bytes.size()) return true;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, bytes.size() - offset));
    // Bytes at or beyond bad_from are not delivered. For example, a read at 8192 of 8192 bytes
    // with bad_from 10000 copies 1808 bytes and returns false.
    const size_t good = offset + n > bad_from ? static_cast<size_t>(bad_from > offset ? bad_from - offset : 0) : n;
    std::memcpy(buffer, bytes.data() + offset, good);
    *transferred = good;
    return good == n;
  }
};

TEST(RawDevice, ReadsOnADeviceOfLargerSectorsGoThroughWholeSectors) {
  WholeSectorDevice device;
  device.bytes.resize(3u << 20);  // 3 MiB: requests can span several 1 MiB pieces
  // Adding i >> 12 shifts the pattern in each 4096-byte page, so pages that repeat the i * 131
  // cycle still differ.
  for (size_t i = 0; i < device.bytes.size(); ++i) device.bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
  auto reader = [&](uint64_t at, void* out, size_t n, size_t* got) { return device.Read(at, out, n, got); };
  struct Case {
    uint64_t offset;
    size_t length;
    size_t expected;  // bytes transferred
  } cases[] = {
      {512, 512, 512},                               // one small sector inside a large one
      {4096 - 512, 1024, 1024},                      // across a sector bound
      {8192, 8192, 8192},                            // whole sectors: straight through
      {1536, (2u << 20) + 1024, (2u << 20) + 1024},  // over several pieces
      {device.bytes.size() - 1024, 4096, 1024},      // cut at the device's end
      {device.bytes.size() + 512, 512, 0},           // wholly past it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
    std::vector<uint8_t> out(c.length, 0xEE);
    // Starts at a value no case expects, so a helper that leaves `got` unset is caught.
    size_t got = 99;
    ASSERT_TRUE(platform::ReadThroughWholeSectors(c.offset, out.data(), c.length, &got, 4096, reader));
    ASSERT_EQ(got, c.expected);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got),
                           device.bytes.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(c.offset, device.bytes.size()))));
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), [](uint8_t b) { return b == 0xEE; }));
  }
  // Whole sectors are one call; 512-byte sectors are never rounded.
  device.calls = 0;
  std::vector<uint8_t> out(8192);
  size_t got = 0;
  // An aligned request of whole 4096-byte sectors reaches the device in a single call.
  ASSERT_TRUE(platform::ReadThroughWholeSectors(4096, out.data(), out.size(), &got, 4096, reader));
  EXPECT_EQ(device.calls, 1u);
  // With 512-byte sectors the helper passes the request through unchanged, and the device rejects
  // the unaligned offset.
  EXPECT_FALSE(platform::ReadThroughWholeSectors(512, out.data(), 512, &got, 512, reader));

  // A failed read in the middle tells how far the request got.
  device.bad_from = 10000;
  out.assign(8192, 0);
  // The request covers 4608 to 12800, so the failure at 10000 leaves 10000 - 4608 = 5392 bytes
  // delivered.
  EXPECT_FALSE(platform::ReadThroughWholeSectors(4608, out.data(), 8192, &got, 4096, reader));
  EXPECT_EQ(got, 10000u - 4608);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got), device.bytes.begin() + 4608));
}

// "\\?\D:\disk.img" has the form of a device path but names a file: it
// is read as the image, and its length is the file's, not the disk's
// beneath it.
TEST(RawDevice, AnImageNamedInTheLongFormIsAFile) {
#ifndef _WIN32
  GTEST_SKIP() << "long-form paths are Windows's";
#else
  TempDir dir;
  std::vector<uint8_t> bytes(3 * 512 + 100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_TRUE(testsupport::WriteFile(dir.File("long.img"), bytes));
  // The "\\?\" prefix in front of the absolute path, written with backslashes.
  const std::string longForm = "\\\\?\\" + std::filesystem::absolute(dir.File("long.img")).make_preferred().string();
  SCOPED_TRACE(longForm);
  auto raw = platform::OpenRawDevice(longForm);
  ASSERT_NE(raw, nullptr);
  uint64_t length = 0;
  ASSERT_TRUE(raw->GetLength(&length));
  EXPECT_EQ(length, bytes.size());
  platform::DiskGeometry geo;
  ASSERT_TRUE(raw->GetGeometry(&geo));
  EXPECT_EQ(geo.bytes_per_sector, 512u);
  EXPECT_EQ(geo.media_type, platform::kMediaFixed);
  std::vector<uint8_t> read(bytes.size());
  size_t got = 0;
  ASSERT_TRUE(raw->ReadAt(0, read.data(), read.size(), &got));
  EXPECT_EQ(got, bytes.size());
  EXPECT_EQ(read, bytes);
  // A file has no block device number.
  EXPECT_FALSE(platform::BlockDeviceNumber(longForm).has_value());
#endif
}

// Lettered items come first in letter order; unlettered ones keep their relative order.
TEST(DriveList, OrdersLetteredItemsFirst) {
  DriveList items(4);
  items[0].driveLetter = 0;
  items[0].description = "first unlettered";
  items[1].driveLetter = 'E';
  items[2].driveLetter = 0;
  items[2].description = "second unlettered";
  items[3].driveLetter = 'C';
  OrderDriveList(items);
  EXPECT_EQ(items[0].driveLetter, 'C');
  EXPECT_EQ(items[1].driveLetter, 'E');
  EXPECT_EQ(items[2].description, "first unlettered");
  EXPECT_EQ(items[3].description, "second unlettered");
}

TEST(DriveList, ItemStandsForLetterByOverlap) {
  CDiskDev d0(-1), d1(-1);
  DriveList items(3);
  items[0].driveLetter = 'C';
  items[0].extents = {{100, 50, &d0}};
  items[1].extents = {{120, 10, &d0}};  // inside C's extent
  items[2].extents = {{120, 10, &d1}};  // same sectors, other disk
  // Each extent is {start, count, disk}; item 1's sectors 120 to 129 lie inside C's range 100 to
  // 149 on the same disk.
  EXPECT_TRUE(ItemStandsForLetter(items, items[0], 'C'));
  EXPECT_FALSE(ItemStandsForLetter(items, items[0], 'D'));
  EXPECT_TRUE(ItemStandsForLetter(items, items[1], 'C'));
  // The same sector numbers on another disk do not overlap.
  EXPECT_FALSE(ItemStandsForLetter(items, items[2], 'C'));
  EXPECT_FALSE(ItemStandsForLetter(items, items[1], 'Z'));
  EXPECT_EQ(FindItemByLetter(items, 'C'), &items[0]);
  EXPECT_EQ(FindItemByLetter(items, 'Q'), nullptr);

  DriveItem named;
  named.label = u"DATA";
  named.fileSystemType = FS_NTFS;
  // With no volume path the name shows "*" in its place.
  EXPECT_EQ(DriveItemName(named), "DATA(*, NTFS)");
  named.volumePath = "/media/data";
  EXPECT_EQ(DriveItemName(named), "DATA(/media/data, NTFS)");
}

// The disk list read from a made-up /sys/block and /dev: 34 loop devices
// with a backing file (a desktop with snap packages) push neither a real disk
// nor an added image out of the list, nor are they cut themselves; real
// disks come first in name order, then loop devices, then the images in the
// order added.
TEST(DiskList, RealDisksFirstThenLoopDevicesThenImages) {
#ifdef _WIN32
  GTEST_SKIP() << "the machine's disks come from Linux's /sys and /dev tables, which this test replaces";
#endif
  TempDir root;
  // mmcblk0boot0 and zram0 are absent from `want`, so the listing is expected to leave them out.
  std::vector<std::string> names = {"sdb", "sda", "vda", "nvme0n1", "mmcblk0", "mmcblk0boot0", "zram0", "loop40"};
  for (int n = 0; n < 34; ++n) names.push_back("loop" + std::to_string(n));
  namespace fs = std::filesystem;
  for (const auto& n : names) {
    const std::string block = root.File("sys/block/" + n);
    fs::create_directories(block);
    fs::create_directories(root.File("dev"));
    // Plain 1 MiB files serve as the device nodes.
    std::ofstream(root.File("dev/" + n)).close();
    fs::resize_file(root.File("dev/" + n), 1 << 20);
    // loop40 is attached to nothing and is left out.
    if (n.rfind("loop", 0) == 0 && n != "loop40") {
      fs::create_directories(block + "/loop");
      std::ofstream(block + "/loop/backing_file") << "/var/lib/snapd/snaps/x.snap\n";
    }
  }
  const std::string image = root.File("card.img");
  std::ofstream(image).close();
  fs::resize_file(image, 1 << 20);

  // The listing reads /sys and /dev under the temporary root; the root and the disk list are reset
  // afterwards so later tests see the machine's own state.
  platform::SetSystemRoot(root.path());
  platform::ResetDiskList(false);
  platform::AddDiskImage(image);
  const auto entries = platform::ListDisks();
  DiskList disks;
  ListPhysicalDisks(disks);
  platform::ResetDiskList(false);
  platform::SetSystemRoot("");

  // Real disks come in name order, then loop0 to loop33 in numeric order, not string order, then
  // the image.
  std::vector<std::string> want = {"mmcblk0", "nvme0n1", "sda", "sdb", "vda"};
  for (int n = 0; n < 34; ++n) want.push_back("loop" + std::to_string(n));
  want.push_back("card.img");
  std::vector<std::string> got;
  for (const auto& e : entries) got.push_back(e.name);
  EXPECT_EQ(got, want);
  ASSERT_EQ(entries.size(), want.size());
  EXPECT_EQ(entries.front().path, root.File("dev/mmcblk0"));
  EXPECT_FALSE(entries.front().is_image);
  EXPECT_TRUE(entries.back().is_image);
  // Every entry opens (the made-up nodes are plain files) and is listed.
  ASSERT_EQ(disks.size(), want.size());
  EXPECT_EQ(disks.front()->GetPath(), root.File("dev/mmcblk0"));
  EXPECT_EQ(disks.back()->GetPath(), image);
  // The image's disk index is its position in the list, 39.
  EXPECT_EQ(disks.back()->GetDiskIndex(), static_cast<int>(want.size()) - 1);
}
