// Content that only a file system's own reader can produce: NTFS resident
// data (bytes kept inside the file record), the $EFS stream of an encrypted
// file, and where a file's written data ends. The saving code asks the reader of the file system a node
// belongs to (its registered descriptor); without one, such reads fail
// cleanly, so the files are reported as failures instead of being written
// wrong.
#pragma once

#include <cstddef>
#include <cstdint>

class CFileNode;
class IStorageDev;

class IFileContentReader {
 public:
  virtual ~IFileContentReader() = default;
  // Copies the file's resident data into `buffer` (`size` bytes available)
  // and sets `bytes`; false when the node has none or it does not fit.
  virtual bool ReadResidentData(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size,
                                size_t* bytes) const = 0;
  // Copies the file's $EFS stream (it begins with its own 64-bit length)
  // into `buffer` and sets `bytes`; false when it cannot be read in full.
  virtual bool ReadEfsStream(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size,
                             size_t* bytes) const = 0;
  // How many of the file's first `size` bytes were ever written (NTFS keeps
  // it as the initialized size): the rest reads as zeros whatever its
  // clusters still hold. `size` when the file system keeps no such bound or
  // it cannot be read.
  virtual uint64_t InitializedSize(CFileNode* node, IStorageDev* device, uint64_t size) const {
    (void)node;
    (void)device;
    return size;
  }
};
