// What the fuzz targets share: the input as a device image, a log that
// keeps quiet, and a tree that is freed whatever happens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "diag/log.h"
#include "model/file_node.h"
#include "storage/storage_dev.h"

namespace fuzz {

// The input padded with zeros to whole sectors, so that no byte of it is
// cut off by the device.
inline std::vector<uint8_t> WholeSectors(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  image.resize((size + kSectorSize - 1) / kSectorSize * kSectorSize);
  return image;
}

// Millions of runs must not write millions of log lines to a file; the
// lines are still formatted, so hostile names pass through the log code too.
class CQuietLog : public ILog {
 public:
  bool OpenFileW(const std::wstring&) override { return true; }
  bool OpenFileA(const std::string&) override { return true; }
  bool Write(const void*, size_t) override { return true; }
};

inline void QuietLog() {
  static CQuietLog log;
  SetLogger(&log, 0);
}

}  // namespace fuzz
