#include "recovery/efs_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "diag/log.h"
#include "model/callbacks.h"
#include "platform/file_output.h"
#include "recovery/recover_output.h"
#include "recovery/target_names.h"

namespace {

// Raw-format magic texts are UTF-16LE.
void PutWide(uint8_t* p, const char* ascii) {
  for (size_t i = 0; ascii[i] != '\0'; ++i) bytes::PutLe16(p + 2 * i, static_cast<uint8_t>(ascii[i]));
}

constexpr size_t kDataStreamHeaderSize = 42;

std::array<uint8_t, kDataStreamHeaderSize> MakeDataStreamHeader() {
  std::array<uint8_t, kDataStreamHeaderSize> h{};
  bytes::PutLe32(&h[0], kDataStreamHeaderSize);
  PutWide(&h[4], "NTFS");
  // 12 zero bytes at 12.
  bytes::PutLe32(&h[24], 14);
  PutWide(&h[28], "::$DATA");
  return h;
}

void FillDataBlockHeader(uint8_t* h, uint32_t chunkLength, uint64_t offset, uint64_t expected) {
  std::memset(h, 0, kEfsDataBlockHeaderSize);
  bytes::PutLe32(h, chunkLength + static_cast<uint32_t>(kEfsDataBlockHeaderSize));
  PutWide(h + 4, "GURE");
  bytes::PutLe64(h + 16, offset);
  bytes::PutLe32(h + 24, 0x1F0);
  const uint32_t valid = static_cast<uint32_t>(std::min<uint64_t>(chunkLength, expected));
  bytes::PutLe32(h + 28, valid);
  bytes::PutLe32(h + 32, valid);
  bytes::PutLe32(h + 36, 0x10100000);
  bytes::PutLe32(h + 40, 0x0001010B);
  bytes::PutLe32(h + 44, chunkLength);
}

// Creates the converted file beside the image without replacing anything.
std::unique_ptr<platform::FileHandle> CreateConvertedFile(const std::string& path, std::string* created) {
  int err = 0;
  std::string wanted = path + ".EFS";
  if (auto file = platform::FileHandle::CreateNew(wanted, &err)) {
    *created = wanted;
    return file;
  }
  // A name at the destination's limit has no room for ".EFS": the numbered
  // name cuts its stem.
  const auto kind = platform::ClassifyFileError(err);
  if (kind != platform::FileErrorKind::kExists && kind != platform::FileErrorKind::kNameTooLong) return nullptr;
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string name = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".EFS";
  return CreateNumberedFile(folder, name, created, &err, MaxNameBytesIn(folder));
}

}  // namespace

std::array<uint8_t, kEfsImageHeaderSize> MakeEfsImageHeader(uint32_t streamLength) {
  std::array<uint8_t, kEfsImageHeaderSize> h{};
  // File header: version, "ROBS", 8 reserved bytes.
  bytes::PutLe32(&h[0], 0x100);
  PutWide(&h[4], "ROBS");
  // $EFS stream header: its length (30), "NTFS", 12 reserved bytes, the
  // name's length in bytes and the one-character name.
  bytes::PutLe32(&h[20], 30);
  PutWide(&h[24], "NTFS");
  bytes::PutLe32(&h[44], 2);
  bytes::PutLe16(&h[48], 0x1910);
  // Start of the stream's data block: length with this 16-byte header, "GURE".
  bytes::PutLe32(&h[kEfsStreamLengthField], streamLength + 16);
  PutWide(&h[54], "GURE");
  return h;
}

bool RestoreEncryptedFile(IFileRecoverCallback* callback, const std::string& path, uint64_t size,
                          std::string* convertedPath) {
  RecoverOutput image;
  if (!image.Open(path, RecoverOutput::kReadExisting)) {
    LogTextA(LOG_WARNING, "opening file fail %s", path.c_str());
    return false;
  }
  std::vector<uint8_t> buffer(kEfsDataBlockHeaderSize + kEfsDataChunkSize);
  uint8_t* header = buffer.data();
  uint8_t* chunk = buffer.data() + kEfsDataBlockHeaderSize;

  // The image was written by SaveFile a moment ago, but it is a file on the
  // destination: check its header before trusting its length field.
  if (image.Read(chunk, kEfsImageHeaderSize) != static_cast<int64_t>(kEfsImageHeaderSize)) {
    LogTextA(LOG_WARNING, "EFS image too short: %s", path.c_str());
    return false;
  }
  const uint32_t blockLength = bytes::Le32({chunk, kEfsImageHeaderSize}, kEfsStreamLengthField);
  if (blockLength < 16 || blockLength - 16 > kEfsStreamMaxSize) {
    LogTextA(LOG_WARNING, "EFS image header damaged: %s", path.c_str());
    return false;
  }
  const size_t streamLength = blockLength - 16;

  std::string created;
  auto converted = CreateConvertedFile(path, &created);
  if (!converted) {
    LogTextA(LOG_WARNING, "creating efs file fail.");
    return false;
  }
  bool ok = converted->Write(chunk, kEfsImageHeaderSize);
  if (ok) {
    int64_t n = image.Read(chunk, streamLength);
    ok = n == static_cast<int64_t>(streamLength) && converted->Write(chunk, streamLength);
  }
  const auto dataHeader = MakeDataStreamHeader();
  ok = ok && converted->Write(dataHeader.data(), dataHeader.size());

  bool abandoned = false;
  for (uint64_t index = 0; ok; ++index) {
    const int64_t n = image.Read(chunk, kEfsDataChunkSize);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    const uint64_t offset = index * kEfsDataChunkSize;
    const uint64_t expected = size > offset ? size - offset : 0;
    FillDataBlockHeader(header, static_cast<uint32_t>(n), offset, expected);
    ok = converted->Write(header, kEfsDataBlockHeaderSize + static_cast<size_t>(n));
    if (ok && callback && callback->Poll() == -1) {
      abandoned = true;
      break;
    }
    if (n < static_cast<int64_t>(kEfsDataChunkSize)) break;
  }
  int err = 0;
  ok = converted->Close(&err) && ok;
  if (!ok || abandoned) {
    if (!ok) LogTextA(LOG_WARNING, "writing efs file fail: %s", created.c_str());
    if (!platform::RemoveFile(created, &err))
      LogTextA(LOG_WARNING, "delete temporary : %s, Error code:%d", created.c_str(), err);
    return false;
  }
  // Where the system imports the raw format, the encrypted file takes the
  // image's place and the converted file was only the way there.
  int importError = 0;
  if (platform::ImportEncryptedRaw(created, path, &importError)) {
    if (!platform::RemoveFile(created, &err))
      LogTextA(LOG_WARNING, "delete temporary : %s, Error code:%d", created.c_str(), err);
    return true;
  }
  if (importError != 0) LogTextA(LOG_WARNING, "raw import fail %s, Error code:%d", path.c_str(), importError);
  // Without a raw import the converted file is the result.
  if (convertedPath) *convertedPath = created;
  return true;
}
