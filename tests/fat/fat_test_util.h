// Fixtures, a small FAT16 image builder and tree helpers for the FAT tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/sha256.h"
#include "fat/fat_properties.h"
#include "model/file_node.h"
#include "storage/storage_dev.h"

namespace fattest {

using namespace fat;

// A whole file in memory (fast also in debug builds).
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// The unpacked bytes of tests/fixtures/fat/NAME.img.gz.
std::vector<uint8_t> LoadFixtureImage(const std::string& name);

// One line of tests/fixtures/fat/NAME.txt.
struct ListedFile {
  bool deleted = false;
  uint64_t size = 0;
  std::string sha256;
  std::string mtime;  // "YYYY-MM-DDTHH:MM:SS"
  std::string path;   // UTF-8, from the root, '/' between folders
};
std::vector<ListedFile> LoadFixtureList(const std::string& name);

// The path a reader shows for a listed deleted file: a file that only had a
// short name lost its first character ("/REPORT.DOC" -> "/#EPORT.DOC",
// "/small.txt" -> "/#mall.txt").
std::string ShownPath(const ListedFile& f);

struct Found {
  CFileNode* node = nullptr;
  IFileProperties* props = nullptr;
  bool deleted = false;
  bool folder = false;
};
// Every node below `root`, keyed by its path ("/DOCS/keep.txt"); a second
// node with the same path gets " (2)" appended.
std::map<std::string, Found> Flatten(const CFileNode* root);


// The content of a found file as the saving code reads it (empty when it
// cannot be read).
std::vector<uint8_t> ReadContent(IStorageDev& device, CFileNode* node);
using testsupport::Sha256Hex;
std::string IsoTime(uint64_t file_time);

// A volume mkfs.fat makes with `mkfs_options`, where "/Parent Folder/Holiday
// Photos" grew to `count` files with long names while a file went into
// "/Other Folder" after each of them (one mcopy at a time, so the two
// folders' clusters interleave), and "/Parent Folder" was then deleted with
// mdeltree. `files` maps each deleted file's path to its content. Empty
// image when mkfs.fat or mtools are missing.
struct GrownFolderVolume {
  std::vector<uint8_t> image;
  std::map<std::string, std::vector<uint8_t>> files;
};
GrownFolderVolume MakeGrownFolderVolume(const std::string& mkfs_options, uint64_t megabytes, int count);

// A FAT16 volume built in memory, for cases no tool writes on purpose.
// Layout: 1 reserved sector, two FATs, 512 root entries, clusters of
// `spc` sectors. Both FAT copies are written alike.
class SynthFat16 {
 public:
  explicit SynthFat16(uint32_t total_sectors = 65536, uint32_t spc = 4);

  std::vector<uint8_t>& Image() { return image_; }
  uint32_t SectorsPerFat() const { return fatSectors_; }
  uint64_t FatSector() const { return 1; }
  uint64_t RootSector() const { return 1 + 2ull * fatSectors_; }
  uint64_t DataStart() const { return RootSector() + 32; }
  uint64_t ClusterSector(uint32_t c) const { return DataStart() + uint64_t{c - 2} * spc_; }
  size_t ClusterBytes() const { return size_t{spc_} * 512; }
  uint8_t* Cluster(uint32_t c) { return image_.data() + ClusterSector(c) * 512; }
  uint8_t* Root() { return image_.data() + RootSector() * 512; }

  void SetFat(uint32_t c, uint16_t v);
  uint16_t GetFat(uint32_t c) const;
  // Takes `n` free clusters in a row and chains them; returns the first.
  uint32_t Alloc(uint32_t n);
  // A new folder with its "." and ".." entries; `parent` 0 for the root.
  uint32_t MakeFolder(uint32_t parent, uint32_t clusters = 1);

  // Writes an entry set (long-name entries when `long_name` is not empty,
  // then the short entry) at `at`; returns the bytes written.
  static size_t WriteEntry(uint8_t* at, std::u16string_view long_name, const char short11[11], uint8_t attr,
                           uint32_t cluster, uint32_t size, bool deleted = false, uint16_t wdate = 0x5A21,
                           uint16_t wtime = 0x6000);

 private:
  std::vector<uint8_t> image_;
  uint32_t spc_;
  uint32_t fatSectors_;
  uint32_t clusters_;
  uint32_t nextFree_ = 2;
};

}  // namespace fattest
