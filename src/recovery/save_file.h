// Saving the content of one found file: its clusters read from the scanned
// device through its run list, NTFS compression undone, encrypted files
// written as EFS images, then attributes and times restored.
//
// The scanned device is only ever read. Every operation here that reports
// progress stops as soon as the callback answers -1 (cancelled).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_output.h"

class CFileNode;
class IFileProperties;
class IDataRunList;
class IFileRecoverCallback;
class IStorageDev;
class RecoverOutput;

// Result codes of a save.
inline constexpr int SAVE_OK = 0;
inline constexpr int SAVE_FAILED = 1;
inline constexpr int SAVE_CANCELLED = 2;

// Bytes moved per device read and file write.
inline constexpr size_t kSaveChunkBytes = 65536;
// NTFS compression units are 16 clusters; they are handled for clusters of
// up to 8 sectors (4 KiB), i.e. units of at most 64 KiB.
inline constexpr uint64_t kCompressionUnitClusters = 16;
inline constexpr int kMaxCompressedSectorsPerCluster = 8;
// Largest file ReadFileToMemory takes (the size comes from the disk).
inline constexpr uint64_t kMaxMemoryFileSize = 1ull << 30;

// What one save carries from file to file.
struct SaveContext {
  IFileRecoverCallback* callback = nullptr;  // may be null
  IStorageDev* device = nullptr;             // the scanned device; not owned
  // Location of the file system of the file being saved (from its node).
  uint64_t baseSector = 0;
  int sectorsPerCluster = 0;
  int result = SAVE_OK;  // of the last operation
  // Bytes of the file that were ever written; CopyRuns and DecompressRuns
  // write zeros past them whatever the clusters hold (NTFS's initialized
  // size). Set per file by the saving code.
  uint64_t initializedBytes = UINT64_MAX;
};

// Writes one file to `path`, a path the user chose: created, or truncated
// when it exists. SAVE_OK, SAVE_FAILED or SAVE_CANCELLED. A file that fails
// or is cancelled after it was opened is removed again (when `path` names a
// plain file, never a device), so nothing cut short passes for a saved file.
int SaveFile(SaveContext* context, CFileNode* node, const std::string& path);

// Like SaveFile into `file`, the new file CreateTargetFile made at `path`
// and left open: the content goes through that handle, never through the
// path opened again. The handle is closed on return; the file is removed
// when the save fails or is cancelled.
int SaveFileTo(SaveContext* context, CFileNode* node, const std::string& path,
               std::unique_ptr<platform::FileHandle> file);

// A file whose entry points at no data at all (its reader says so): there
// is nothing to save, and a save passes it over without making a file.
bool HasNoData(const IFileProperties& p);

// The run list's clusters, in 64 KiB chunks, until `size` bytes are written.
// Unreadable chunks, holes and bytes past the context's initializedBytes are
// written as zeros; runs that end before
// `size` leave the file shorter (still a success). A failed write fails.
int CopyRuns(SaveContext* context, IDataRunList* runs, RecoverOutput* out, uint64_t size);

// Like CopyRuns for an NTFS-compressed run list: units of 16 clusters that
// end in holes are LZNT1-compressed, units of holes only are zeros, other
// units are plain. A failed write fails.
int DecompressRuns(SaveContext* context, IDataRunList* runs, RecoverOutput* out, uint64_t size);

// The whole content of a file in a new buffer of exactly its size (bytes the
// runs do not reach stay zero). The context's callback, when there is one,
// hears the bytes as they are read (BytesDone) and may cancel: false with
// result SAVE_CANCELLED then. No EFS handling, attributes or times: an
// encrypted file yields its encrypted bytes. False for folders, nodes
// outside a file system, files larger than kMaxMemoryFileSize, and any read
// of resident data or write that fails.
bool ReadFileToMemory(SaveContext* context, CFileNode* node, std::vector<uint8_t>* out);
