#include "recovery/save_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "common/bytes.h"
#include "common/filetime.h"
#include "common/saturating.h"
#include "diag/log.h"
#include "model/callbacks.h"
#include "model/data_run_list.h"
#include "model/file_content_reader.h"
#include "model/file_node.h"
#include "model/file_system_registry.h"
#include "platform/file_output.h"
#include "recovery/efs_image.h"
#include "recovery/lznt1.h"
#include "recovery/recover_output.h"
#include "storage/storage_dev.h"

namespace {

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kChunkSectors = kSaveChunkBytes / kSectorSize;
constexpr size_t kResidentBufferSize = 4096;

// Reads `sectors` sectors, `sectorOffset` sectors into the run that starts at
// `cluster`, into `buffer`. A hole, a position that cannot be addressed or a
// failed read gives zeros: unreadable sectors are recovered as zeros.
void ReadOrZero(const SaveContext& c, int64_t cluster, uint64_t sectorOffset, uint64_t sectors, uint8_t* buffer) {
  bool ok = false;
  if (cluster >= 0 && c.device != nullptr) {
    const uint64_t spc = static_cast<uint64_t>(c.sectorsPerCluster);
    const uint64_t clusterSectors = SaturatingMul(static_cast<uint64_t>(cluster), spc);
    if (clusterSectors != kU64Max && c.baseSector <= kU64Max - sectorOffset &&
        clusterSectors <= kU64Max - c.baseSector - sectorOffset)
      ok = c.device->ReadSectors(buffer, c.baseSector + clusterSectors + sectorOffset, sectors);
  }
  if (!ok) std::memset(buffer, 0, sectors * kSectorSize);
}

// Zeros the bytes of `data` (the file's bytes from `position` on) that lie
// past what the file ever had written.
void ZeroPastInitialized(const SaveContext& c, uint64_t position, uint8_t* data, size_t n) {
  if (n == 0 || position > kU64Max - n || position + n <= c.initializedBytes) return;
  const uint64_t keep = position >= c.initializedBytes ? 0 : c.initializedBytes - position;
  std::memset(data + keep, 0, n - static_cast<size_t>(keep));
}

int ReportBytes(const SaveContext& c, uint64_t n) {
  return c.callback != nullptr && c.callback->BytesDone(n) == -1 ? SAVE_CANCELLED : SAVE_OK;
}

bool WriteOrLog(RecoverOutput* out, const uint8_t* data, size_t n) {
  if (out->Write(data, n)) return true;
  LogTextA(LOG_WARNING, "write file fail, Error code:%d", out->LastError());
  return false;
}

bool IsCompressedOnly(uint16_t attributes) {
  // A record is never both; should a scanner still say so, encrypted wins.
  return (attributes & ATTR_COMPRESSED) != 0 && (attributes & ATTR_ENCRYPTED) == 0;
}

// One piece of a compressed run list, at most one compression unit long.
struct CompressionPiece {
  int64_t start = kHoleStart;  // first cluster, kHoleStart for a hole
  uint64_t length = 0;         // clusters
  int kind = 0;                // 0 plain clusters, 1 part of a compressed unit, 2 a unit of holes only
};

// Writes the pieces of a compressed file unit by unit until `remaining`
// bytes are written.
class UnitWriter {
 public:
  UnitWriter(const SaveContext& c, RecoverOutput* out, uint64_t size)
      : c_(c),
        out_(out),
        remaining_(size),
        clusterBytes_(static_cast<uint64_t>(c.sectorsPerCluster) * kSectorSize),
        unitBytes_(static_cast<size_t>(clusterBytes_ * kCompressionUnitClusters)),
        in_(kSaveChunkBytes),
        plain_(kSaveChunkBytes) {}

  bool Done() const { return remaining_ == 0; }

  // The pieces of one unit (all of one kind once the unit is closed; the
  // pending pieces at the end of the runs are plain).
  int Write(const CompressionPiece* pieces, size_t count) {
    if (count > 0 && pieces[0].kind == 1) return WriteCompressedUnit(pieces, count);
    for (size_t i = 0; i < count && remaining_ > 0; ++i) {
      const size_t bytes = static_cast<size_t>(pieces[i].length * clusterBytes_);
      if (pieces[i].kind == 2) {
        std::memset(plain_.data(), 0, bytes);
      } else {
        ReadOrZero(c_, pieces[i].start, 0, pieces[i].length * static_cast<uint64_t>(c_.sectorsPerCluster),
                   plain_.data());
      }
      if (int r = Emit(plain_.data(), bytes); r != SAVE_OK) return r;
    }
    return SAVE_OK;
  }

 private:
  int WriteCompressedUnit(const CompressionPiece* pieces, size_t count) {
    size_t filled = 0;
    for (size_t i = 0; i < count; ++i) {
      if (pieces[i].start < 0) continue;
      const size_t bytes = static_cast<size_t>(pieces[i].length * clusterBytes_);
      ReadOrZero(c_, pieces[i].start, 0, pieces[i].length * static_cast<uint64_t>(c_.sectorsPerCluster),
                 in_.data() + filled);
      filled += bytes;
    }
    std::memset(in_.data() + filled, 0, unitBytes_ - filled);
    const std::span<const uint8_t> data(in_.data(), filled);
    if (bytes::Le16(data, 0) == 0) return Emit(in_.data(), unitBytes_);  // not compressed after all
    lznt1::DecompressUnit(data, std::span<uint8_t>(plain_.data(), unitBytes_));
    return Emit(plain_.data(), unitBytes_);
  }

  int Emit(uint8_t* data, size_t bytes) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, remaining_));
    ZeroPastInitialized(c_, written_, data, n);
    written_ += n;
    if (!WriteOrLog(out_, data, n)) return SAVE_FAILED;
    remaining_ -= n;
    return ReportBytes(c_, n);
  }

  const SaveContext& c_;
  RecoverOutput* out_;
  uint64_t remaining_;
  uint64_t written_ = 0;
  const uint64_t clusterBytes_;
  const size_t unitBytes_;
  std::vector<uint8_t> in_;     // a unit as stored
  std::vector<uint8_t> plain_;  // a unit as the file holds it
};

// Resident data and $EFS streams come from the reader of the file system
// the node belongs to; without one the read fails (and is logged), so the
// file is reported as failed instead of being written wrong.
const IFileContentReader* ContentReaderOf(CFileNode* node, const char* what) {
  const IFileContentReader* reader = FindContentReader(node->GetFileSystemType());
  if (reader == nullptr) LogTextA(LOG_WARNING, "no reader installed for %s", what);
  return reader;
}

bool ReadResidentData(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size, size_t* bytes) {
  *bytes = 0;
  const IFileContentReader* reader = ContentReaderOf(node, "resident data");
  return reader != nullptr && reader->ReadResidentData(node, device, buffer, size, bytes);
}

bool ReadEfsStream(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size, size_t* bytes) {
  *bytes = 0;
  const IFileContentReader* reader = ContentReaderOf(node, "$EFS stream");
  return reader != nullptr && reader->ReadEfsStream(node, device, buffer, size, bytes);
}

// Content of the file from its run list (or resident data) into `out`.
int WriteContent(const SaveContext& c, CFileNode* node, const IFileProperties& p, RecoverOutput* out, uint64_t size) {
  IDataRunList* runs = p.GetDataRunList();
  if (runs == nullptr) {
    if (size == 0) return SAVE_OK;
    LogTextA(LOG_WARNING, "file without runs, size %llu", static_cast<unsigned long long>(size));
    return SAVE_FAILED;
  }
  if (runs->IsResident()) {
    std::array<uint8_t, kResidentBufferSize> buffer{};
    size_t n = 0;
    if (!ReadResidentData(node, c.device, buffer.data(), buffer.size(), &n) || n > buffer.size()) return SAVE_FAILED;
    if (!WriteOrLog(out, buffer.data(), n)) return SAVE_FAILED;
    return ReportBytes(c, n);
  }
  SaveContext copy = c;
  // Bytes past the initialized size are zeros, whatever stale data their
  // clusters hold. Encrypted data is kept as stored: it is decrypted whole.
  const IFileContentReader* reader = FindContentReader(node->GetFileSystemType());
  if (reader != nullptr && (p.GetAttributes() & ATTR_ENCRYPTED) == 0)
    copy.initializedBytes = reader->InitializedSize(node, c.device, size);
  return IsCompressedOnly(p.GetAttributes()) ? DecompressRuns(&copy, runs, out, size)
                                             : CopyRuns(&copy, runs, out, size);
}

// Finds the node's file system and checks that the node is a file.
IFileProperties* PrepareFile(SaveContext* c, CFileNode* node) {
  if (node == nullptr) return nullptr;
  uint64_t base = 0;
  int spc = 0;
  if (!node->GetLocation(&base, &spc)) return nullptr;
  c->baseSector = base;
  c->sectorsPerCluster = spc;
  IFileProperties* p = node->GetProperties();
  return p != nullptr && !IsFolder(*p) ? p : nullptr;
}

bool CompressionSupported(const SaveContext& c, const IFileProperties& p) {
  if (!IsCompressedOnly(p.GetAttributes()) || c.sectorsPerCluster <= kMaxCompressedSectorsPerCluster) return true;
  LogTextA(LOG_WARNING, "compressed file on clusters of %d sectors", c.sectorsPerCluster);
  return false;
}

void RestoreTimesAndAttributes(const std::string& path, const IFileProperties& p) {
  const uint32_t valid = p.GetValidFields();
  auto unixTime = [](uint64_t ft) {
    platform::UnixTime t;
    t.seconds = filetime::ToUnix(ft, &t.nanoseconds);
    return t;
  };
  // Times go first: a read-only file can still take them that way. The
  // creation time has no counterpart that can be set here.
  platform::UnixTime access, modified;
  uint64_t ft = 0;
  const bool hasAccess = (valid & FIELD_ACCESSED) != 0;
  const bool hasModified = (valid & FIELD_MODIFIED) != 0;
  if (hasAccess) access = unixTime(*p.GetAccessTime(&ft));
  if (hasModified) modified = unixTime(*p.GetModificationTime(&ft));
  int err = 0;
  if ((hasAccess || hasModified) &&
      !platform::SetFileTimes(path, hasAccess ? &access : nullptr, hasModified ? &modified : nullptr, &err))
    LogTextA(LOG_WARNING, "Set file time fail: %d", err);
  // Of the attributes only read-only means something here; hidden and
  // system are dropped, so a hidden file is saved visible.
  if ((valid & FIELD_ATTRIBUTES) != 0 && (p.GetAttributes() & ATTR_READONLY) != 0 &&
      !platform::SetReadOnly(path, true, &err))
    LogTextA(LOG_WARNING, "Set file attributes fail: %d", err);
}

// Writes the node's file into `out` (open on `path`) and gives it its times
// and attributes. `complete` is set once the last byte is written and the
// file closed.
int WriteWholeFile(SaveContext* c, CFileNode* node, IFileProperties* p, const std::string& path, RecoverOutput& out,
                   bool* complete);

// `file` is the target already open (CreateTargetFile made it), or null to
// create or truncate `path` (a path the user chose). A file that fails or is
// cancelled before its last byte is removed again: a half-written or empty
// file would pass for a recovered one.
int SaveFileImpl(SaveContext* c, CFileNode* node, const std::string& path,
                 std::unique_ptr<platform::FileHandle> file) {
  IFileProperties* p = PrepareFile(c, node);
  const bool made = file != nullptr;
  auto discard = [&](int result) {
    file.reset();
    if (made) platform::RemoveFile(path);
    return result;
  };
  if (p == nullptr) return discard(SAVE_FAILED);
  if (c->callback != nullptr && c->callback->CurrentFile(NameOf(*p)) == -1) return discard(SAVE_CANCELLED);
  if (!CompressionSupported(*c, *p)) return discard(SAVE_FAILED);

  RecoverOutput out;
  if (file != nullptr) {
    out.Adopt(std::move(file));
  } else if (!out.Open(path, RecoverOutput::kCreateOrTruncate)) {
    platform::RemoveFile(path);
    if (!out.Open(path, RecoverOutput::kCreateOrTruncate)) {
      LogTextA(LOG_WARNING, "open file fail, Error code:%d", out.LastError());
      return SAVE_FAILED;
    }
  }
  bool complete = false;
  const int result = WriteWholeFile(c, node, p, path, out, &complete);
  // A path the user chose may name a device ("/dev/full"); only a plain file
  // is taken away again.
  if (!complete) {
    out.Close();
    if (made || platform::IsRegularFile(path)) platform::RemoveFile(path);
  }
  return result;
}

int WriteWholeFile(SaveContext* c, CFileNode* node, IFileProperties* p, const std::string& path, RecoverOutput& out,
                   bool* complete) {
  const uint64_t realSize = p->GetSize();
  uint64_t size = realSize;
  bool efsImage = false;
  if ((p->GetAttributes() & ATTR_ENCRYPTED) != 0) {
    std::vector<uint8_t> stream(kEfsStreamMaxSize);
    size_t n = 0;
    if (ReadEfsStream(node, c->device, stream.data(), stream.size(), &n) && n <= stream.size()) {
      const auto header = MakeEfsImageHeader(static_cast<uint32_t>(n));
      if (!WriteOrLog(&out, header.data(), header.size()) || !WriteOrLog(&out, stream.data(), n)) return SAVE_FAILED;
      // Encrypted data is stored in whole 512-byte blocks.
      if (size <= kU64Max - (kSectorSize - 1)) size = (size + kSectorSize - 1) / kSectorSize * kSectorSize;
      efsImage = true;
    }
  }
  int result = WriteContent(*c, node, *p, &out, size);
  if (!out.Close() && result == SAVE_OK) {
    LogTextA(LOG_WARNING, "close file fail, Error code:%d", out.LastError());
    result = SAVE_FAILED;
  }
  if (result != SAVE_OK) return result;
  *complete = true;

  if (efsImage) RestoreEncryptedFile(c->callback, path, size);
  RestoreTimesAndAttributes(path, *p);
  if (c->callback != nullptr) {
    const bool cancelled = c->callback->BytesUndone(size - realSize) == -1;
    if (c->callback->FilesDone(1) == -1 || cancelled) return SAVE_CANCELLED;
  }
  return SAVE_OK;
}

}  // namespace

int CopyRuns(SaveContext* context, IDataRunList* runs, RecoverOutput* out, uint64_t size) {
  if (context == nullptr || runs == nullptr || out == nullptr || context->sectorsPerCluster <= 0) return SAVE_FAILED;
  if (size == 0) return SAVE_OK;
  std::vector<uint8_t> buffer(kSaveChunkBytes);
  const uint64_t spc = static_cast<uint64_t>(context->sectorsPerCluster);
  uint64_t remaining = size;
  for (const DataRun& run : runs->Runs()) {
    const uint64_t sectors = SaturatingMul(run.length, spc);
    for (uint64_t offset = 0; offset < sectors;) {
      const uint64_t count = std::min(kChunkSectors, sectors - offset);
      const uint64_t position = size - remaining;
      if (position >= context->initializedBytes) {
        std::memset(buffer.data(), 0, count * kSectorSize);  // nothing past it needs reading
      } else {
        ReadOrZero(*context, run.start, offset, count, buffer.data());
      }
      const size_t n = static_cast<size_t>(std::min(count * kSectorSize, remaining));
      ZeroPastInitialized(*context, position, buffer.data(), n);
      if (!WriteOrLog(out, buffer.data(), n)) return SAVE_FAILED;
      remaining -= n;
      offset += count;
      if (ReportBytes(*context, n) != SAVE_OK) return SAVE_CANCELLED;
      if (remaining == 0) return SAVE_OK;
    }
  }
  return SAVE_OK;  // the runs ended first: the file stays shorter
}

int DecompressRuns(SaveContext* context, IDataRunList* runs, RecoverOutput* out, uint64_t size) {
  if (context == nullptr || runs == nullptr || out == nullptr || context->sectorsPerCluster <= 0 ||
      context->sectorsPerCluster > kMaxCompressedSectorsPerCluster)
    return SAVE_FAILED;
  if (size == 0) return SAVE_OK;
  UnitWriter writer(*context, out, size);
  // Runs are cut at unit boundaries into pieces. A unit that ends in a hole
  // is compressed (its data clusters hold LZNT1 chunks), a unit of holes only
  // is zeros, and a unit whose last piece holds data is stored plain. Units
  // are written as soon as they close, so no list grows with the file's size.
  std::array<CompressionPiece, kCompressionUnitClusters> unit;
  size_t pieces = 0;
  uint64_t spaceLeft = kCompressionUnitClusters;
  size_t walked = 0;
  for (const DataRun& run : runs->Runs()) {
    if ((++walked & 0xFF) == 0 && context->callback != nullptr && context->callback->Poll() == -1)
      return SAVE_CANCELLED;
    const bool hole = run.IsHole();
    int64_t position = hole ? kHoleStart : run.start;
    uint64_t rest = run.length;
    while (rest > 0 && rest >= spaceLeft) {
      const int kind = !hole ? 0 : (pieces == 0 ? 2 : 1);
      unit[pieces++] = CompressionPiece{position, spaceLeft, kind};
      for (size_t i = 0; i < pieces; ++i) unit[i].kind = kind;
      if (int r = writer.Write(unit.data(), pieces); r != SAVE_OK) return r;
      if (writer.Done()) return SAVE_OK;
      if (!hole) {
        // Positions that would overflow are unreadable anyway.
        position = position <= std::numeric_limits<int64_t>::max() - static_cast<int64_t>(spaceLeft)
                       ? position + static_cast<int64_t>(spaceLeft)
                       : kHoleStart;
      }
      rest -= spaceLeft;
      pieces = 0;
      spaceLeft = kCompressionUnitClusters;
    }
    if (rest > 0) {
      unit[pieces++] = CompressionPiece{position, rest, 0};
      spaceLeft -= rest;
    }
  }
  return writer.Write(unit.data(), pieces);  // pending pieces are plain
}

int SaveFile(SaveContext* context, CFileNode* node, const std::string& path) {
  if (context == nullptr) return SAVE_FAILED;
  context->result = SaveFileImpl(context, node, path, nullptr);
  return context->result;
}

int SaveFileTo(SaveContext* context, CFileNode* node, const std::string& path,
               std::unique_ptr<platform::FileHandle> file) {
  if (context == nullptr || file == nullptr) return SAVE_FAILED;
  context->result = SaveFileImpl(context, node, path, std::move(file));
  return context->result;
}

bool HasNoData(const IFileProperties& p) {
  return (p.GetValidFields() & FIELD_STATE) != 0 && ConditionOfState(p.GetState()) == FileCondition::kNoData;
}

bool ReadFileToMemory(SaveContext* context, CFileNode* node, std::vector<uint8_t>* out) {
  if (context == nullptr || out == nullptr) return false;
  context->result = SAVE_FAILED;
  IFileProperties* p = PrepareFile(context, node);
  if (p == nullptr || !CompressionSupported(*context, *p)) return false;
  const uint64_t size = p->GetSize();
  if (size > kMaxMemoryFileSize) {
    LogTextA(LOG_WARNING, "file too large to read into memory: %llu", static_cast<unsigned long long>(size));
    return false;
  }
  RecoverOutput memory;
  if (!memory.OpenMemory(size)) return false;
  context->result = WriteContent(*context, node, *p, &memory, size);
  if (context->result != SAVE_OK) return false;
  *out = memory.TakeBuffer();
  return true;
}
