// The signature scanner: recognises the first sector of files by their
// headers, in every sector of a pass.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/file_system_registry.h"
#include "model/file_system_scanner.h"
#include "signature/analyser_registry.h"
#include "signature/raw_file_info.h"

namespace signature {

class CRawFileResultSet;

class CRAWSearchController final : public IFileSystemSearchController {
 public:
  CRAWSearchController();
  ~CRAWSearchController() override;

  void SetDevice(IStorageDev* device) override { device_ = device; }
  void SetReadSize(uint64_t /*sectors*/) override {}
  // Makes the analysers of the selected types and sorts their signatures;
  // the result set learns the selection, which its branches show.
  void BeginSearch(const ScanOptions& options) override;
  // Logs the number of hits.
  void EndSearch() override;
  int SearchSectors(uint64_t start, uint64_t count, ScanProgress* progress) override;
  int SearchBlock(uint64_t start, uint64_t count, const uint8_t* bytes, ScanProgress* progress) override;
  void CollectResults(PartitionInfoList& /*list*/) override {}
  // Hits go into the set only when it is the signature result set of this
  // program; any other kind of results gets none.
  void SetResultSet(ISignatureResults* set) override;
  int GetScannerKind() const override { return SCANNER_SIGNATURE; }
  CFileNode* BuildTree(CSearchedPartitionInfo*, IStorageDev*, int, const std::vector<int>*, const std::vector<int>*,
                       IDIRBuildCallback*) override {
    return nullptr;
  }
  bool AcceptsFileSystem(FileSystemType) const override { return false; }

  // Runs these analysers instead of the selected types' ones (tests, and
  // callers that make their own set).
  void UseAnalysers(std::vector<std::unique_ptr<IRawFileAnalyser>> analysers);

  // Examines one sector (512 bytes) at device sector `sector`; true on a hit.
  bool ExamineSector(uint64_t sector, const uint8_t* bytes, ScanProgress* progress);

  const AnalyserRegistry& Registry() const { return registry_; }
  const SignatureTable& KeyedSignatures() const { return keyed_; }
  const SignatureTable& OffsetSignatures() const { return offset_; }

 private:
  // The first two bytes of a signature as a little-endian number.
  static uint16_t KeyOf(const SignatureEntry& e);
  bool Matches(const SignatureEntry& e, const uint8_t* sector) const;
  void Accept(IRawFileAnalyser* winner, uint64_t sector, ScanProgress* progress);

  IStorageDev* device_ = nullptr;
  CRawFileResultSet* results_ = nullptr;  // not owned
  uint64_t maxFileSize_ = ScanOptions{}.maxFileSize;  // of the pass, for every length walk
  AnalyserRegistry registry_;
  bool ownAnalysers_ = false;  // UseAnalysers was called: BeginSearch keeps them
  SignatureTable keyed_;   // offset 0, sorted by key, longer first
  SignatureTable offset_;  // other offsets, in registration order
  // Per key: where its entries begin in keyed_ and how many there are.
  std::vector<std::pair<uint32_t, uint32_t>> byKey_;
  std::array<uint64_t, 65536 / 64> keyBits_{};  // one bit per key that has entries
  CRawFileInfo pending_;
  std::vector<uint8_t> block_;
  uint64_t deviceSectors_ = 0;
};

// The signature scanner's descriptor: no file-system type of its own, only a
// scanner.
extern const FileSystemDescriptor kSignatureScanner;

}  // namespace signature
