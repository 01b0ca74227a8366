// Folder indexes: the entries of a resident $INDEX_ROOT and the INDX buffers
// of $INDEX_ALLOCATION. Every entry of a folder's index names that folder as
// the parent in its $FILE_NAME key, which is what ties a lost INDX buffer to
// its folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

}  // namespace ntfs
