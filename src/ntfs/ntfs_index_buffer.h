// Folder indexes: the entries of a resident $INDEX_ROOT and the INDX buffers
// of $INDEX_ALLOCATION. Every entry of a folder's index names that folder as
// the parent in its $FILE_NAME key, which is what ties a lost INDX buffer to
// its folder, and what tells a stale entry in a buffer's slack from chance
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ntfs {

inline constexpr size_t kIndexRecordSize = 4096;

// The folder's own record number from the entries of its resident
// $INDEX_ROOT (all entries name the same parent), or -1.
int64_t IndexRootSelfReference(std::span<const uint8_t> record);

// INDX buffers. The buffer is left as it was.
bool IsIndexRecord(std::span<uint8_t> buffer);
uint64_t IndexRecordVcn(std::span<const uint8_t> buffer);
uint64_t IndexRecordLogSequenceNumber(std::span<const uint8_t> buffer);
// The parent reference of the first entry (64 bits, sequence included).
uint64_t IndexRecordParentReference(std::span<const uint8_t> buffer);

// The size of the folder's INDX buffers as its $INDEX_ROOT gives it, or 0
// when the record has no usable root.
uint32_t IndexBufferSize(std::span<const uint8_t> record);

// True when `buffer` (one whole INDX buffer, as read) passes the header and
// update-sequence tests; the fixups are then applied in place.
bool FixUpIndexBuffer(std::span<uint8_t> buffer);

// One index entry as it was found in a buffer. A deleted entry's bytes stay
// behind the live ones (the buffer's slack) until other entries take their
// place, often long after the file's record went to another file: the name,
// times and size are then all that is left of the file.
struct CNTFSIndexName {
  bool referenceKnown = false;  // the entry's header is whole
  uint64_t reference = 0;       // the file reference the entry points at, when known
  std::u16string name;
  uint64_t creationTime = 0;
  uint64_t modificationTime = 0;
  uint64_t accessTime = 0;
  uint64_t size = 0;
  uint32_t flags = 0;  // of the $FILE_NAME: DOS attribute bits, FN_DIRECTORY
};

// Appends every entry of the fixed-up INDX buffer whose key looks whole and names
// `folder` (a record number) as its parent, tried at every 8-byte step from
// the first entry to the buffer's end: live entries and stale ones alike.
// Entries of a short (DOS) name alone are left out; the long name of the same
// file stands for it.
void IndexBufferNames(std::span<const uint8_t> buffer, uint64_t folder, std::vector<CNTFSIndexName>& out);

}  // namespace ntfs
