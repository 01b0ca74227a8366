// One signature hit and the analyser contract.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace signature {

class IRawFileAnalyser;
class RawBlockReader;

inline constexpr uint32_t kSignatureSectorBytes = 512;

// A file start found by its header. Kept for every hit of a pass, so it stays
// small (32 bytes): a disk full of photos gives millions of them.
struct CRawFileInfo {
  uint64_t startSector = 0;        // device sector of the file's first byte
  uint64_t size = 0;               // length in bytes; 0 = not known, never shown
  int32_t typeCode = 0;            // catalogue type chosen by the analyser
  int32_t analyserTypeCode = 0xFFFF;  // own code of the analyser that claimed it
  IRawFileAnalyser* analyser = nullptr;  // not owned

  void Clear() { *this = CRawFileInfo{}; }
};
static_assert(sizeof(CRawFileInfo) == 32);

// One row of the signature table: the bytes a sector must hold at `offset`
// for `analyser` to be asked.
struct SignatureEntry {
  std::string signature;  // raw bytes, zeros allowed
  IRawFileAnalyser* analyser = nullptr;  // owned by the registry
  int offset = 0;
};
using SignatureTable = std::vector<SignatureEntry>;

// What every file-type analyser does.
class IRawFileAnalyser {
 public:
  virtual ~IRawFileAnalyser() = default;
  IRawFileAnalyser(const IRawFileAnalyser&) = delete;
  IRawFileAnalyser& operator=(const IRawFileAnalyser&) = delete;

  int GetTypeCode() const { return typeCode_; }

  // Appends the signatures this analyser wants to be asked about.
  virtual void RegisterSignatures(SignatureTable& table) = 0;
  // Called only after CheckHeader accepted and left the size at 0: reads the
  // file through `reader` (at the hit's start sector) and sets its size
  // (maybe refining its type). Non-zero when a length was found. A walk never
  // reads further than the reader's limit from the start, nor past the
  // device's end.
  virtual int FindLength(CRawFileInfo& info, RawBlockReader& reader);
  // Non-zero to claim the sector (512 bytes) as the start of a file: sets the
  // type code and, when the header states it, the size. Never reads the
  // device.
  virtual int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) = 0;

 protected:
  explicit IRawFileAnalyser(int typeCode) : typeCode_(typeCode) {}
  // Appends one signature of `length` bytes at `offset` for this analyser.
  void AddSignature(SignatureTable& table, const void* bytes, size_t length, int offset = 0);

 private:
  int typeCode_;
};

}  // namespace signature
