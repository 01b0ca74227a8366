// Fixtures and helpers shared by the NTFS tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/sha256.h"
#include "model/file_node.h"
#include "storage/memory_dev.h"

namespace ntfstest {

// One line of a fixture's file list.
struct ExpectedFile {
  bool deleted = false;
  uint64_t size = 0;
  uint64_t mtimeNs = 0;  // Unix nanoseconds
  std::string sha256;
  std::string path;  // relative, "/"-separated, UTF-8
};

// The bytes of tests/fixtures/ntfs/<name>.gz, unpacked once per process.
const std::vector<uint8_t>& FixtureImage(const std::string& name);
// tests/fixtures/ntfs/<name> parsed.
std::vector<ExpectedFile> FixtureList(const std::string& name);

// A memory device holding a copy of the bytes.
std::unique_ptr<CMemoryDev> DeviceOf(const std::vector<uint8_t>& image, int type = DEVICE_VOLUME);

// Every node below `root` by its path from the root ("a/b.txt").
std::map<std::string, CFileNode*> PathsOf(CFileNode* root);
std::string NameOf(const CFileNode* node);

using testsupport::Sha256Hex;

// The tree as indented text, for failure messages.
std::string Dump(CFileNode* root);

// Unix nanoseconds as a file time (100-ns ticks since 1601).
uint64_t FileTimeOfUnixNs(uint64_t ns);

}  // namespace ntfstest
