// Content that only a file system's own reader can produce: NTFS resident
// data (bytes kept inside the file record) and the $EFS stream of an
// encrypted file. The saving code asks for them through this hook; the NTFS
// module installs its implementation at start-up. Until one is installed
// every read fails cleanly, so such files are reported as failures instead of
// being written wrong.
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
  virtual bool ReadResidentData(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size, size_t* bytes) = 0;
  // Copies the file's $EFS stream (it begins with its own 64-bit length)
  // into `buffer` and sets `bytes`; false when it cannot be read in full.
  virtual bool ReadEfsStream(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size, size_t* bytes) = 0;
};

// Installs the reader (not owned; it must outlive every save). Null puts the
// failing default back. Install it before any save starts.
void SetFileContentReader(IFileContentReader* reader);
IFileContentReader* GetFileContentReader();

// The installed reader's answers (the default fails and logs).
bool ReadResidentData(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size, size_t* bytes);
bool ReadEfsStream(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size, size_t* bytes);
