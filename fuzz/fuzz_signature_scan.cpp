// The signature scanner with every file type selected over the whole input,
// then the "Raw Files" tree of what it found. Every sector of the input is a
// candidate header, and every analyser's length walk reads the rest.
#include "fuzz_support.h"
#include "model/scan_options.h"
#include "signature/file_type_catalogue.h"
#include "signature/raw_result_set.h"
#include "signature/raw_search.h"
#include "storage/memory_dev.h"

namespace {
ScanOptions gOptions;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  gOptions.selectedTypes = signature::FileTypeCatalogue::Get().AllTypes();
  // Walks stay short, so that one input cannot take seconds.
  gOptions.maxFileSize = 4u << 20;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMemoryDev disk(fuzz::WholeSectors(data, size));
  signature::CRawFileResultSet results;
  signature::CRAWSearchController scanner;
  scanner.SetResultSet(&results);
  fuzz::ScanAndBuildTrees(scanner, disk, gOptions);
  FileTreePtr<CFileNode>(results.BuildRawFilesBranch(&disk, nullptr, nullptr, nullptr, nullptr));
  return 0;
}
