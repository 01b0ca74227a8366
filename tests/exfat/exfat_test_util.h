// Fixtures and tree helpers shared by the exFAT tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/sha256.h"
#include "exfat/exfat_layout.h"
#include "exfat/exfat_properties.h"
#include "model/file_node.h"
#include "storage/memory_dev.h"

namespace exfattest {

using namespace exfat;

// The unpacked bytes of tests/fixtures/exfat/NAME.img.gz.
std::vector<uint8_t> LoadFixtureImage(const std::string& name);

// One line of a fixture's NAME.txt.
struct ListedFile {
  bool deleted = false;
  bool folder = false;
  uint64_t size = 0;
  uint64_t mtime = 0;  // file time; 0 for folders
  std::string sha256;  // hex; empty for folders
  std::string path;    // UTF-8, '/' between folders
};
std::vector<ListedFile> LoadFixtureList(const std::string& name);

// One node of a built tree, by its path below the volume root.
struct Found {
  CFileNode* node = nullptr;
  CExfatFileProperties* props = nullptr;
  bool deleted = false;
  bool folder = false;
};
// Every node below `root` (not the root itself), keyed by path.
std::map<std::string, Found> Flatten(CFileNode* root);


// Builds the tree of an in-memory image with a silent callback.
FileTreePtr<> BuildFromImage(std::vector<uint8_t> image);

// The content of a found file as the saving code writes it to a file; a test
// failure when it cannot be saved.
std::vector<uint8_t> ReadContent(IStorageDev& device, CFileNode* node);

using testsupport::Sha256Hex;

// Where the entries of the root folder and the FAT of an image lie.
struct ImageLayout {
  exfat::BootSector boot;
  uint64_t ClusterOffset(uint32_t c) const { return boot.ClusterByteOffset(c); }
  uint64_t FatOffset(uint32_t c) const { return boot.FatEntryByteOffset(c); }
};
ImageLayout LayoutOf(const std::vector<uint8_t>& image);

// Byte offset of the file entry whose entry set carries `name` in the folder
// whose data starts at `cluster` (first cluster only); npos when absent.
size_t FindEntrySet(const std::vector<uint8_t>& image, uint32_t cluster, std::u16string_view name);

// Rewrites the checksum sector of the main boot region after a test changed
// the boot sector.
void FixBootChecksum(std::vector<uint8_t>& image);

}  // namespace exfattest
