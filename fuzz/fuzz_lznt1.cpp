// LZNT1 decompression of one compression unit read from disk. The first
// byte picks the unit's size (1 to 16 chunks), the rest is the stored unit;
// a single chunk is decoded on its own as well.
#include <vector>

#include "fuzz_support.h"
#include "recovery/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunks = 1 + data[0] % 16;
  // Heap copies of exactly the sizes given, so that a read or write one
  // byte past either end is caught.
  const std::vector<uint8_t> in(data + 1, data + size);
  std::vector<uint8_t> unit(chunks * lznt1::kChunkSize);
  lznt1::DecompressUnit(in, unit);
  std::vector<uint8_t> chunk(lznt1::kChunkSize);
  lznt1::DecompressChunk(in, chunk);
  return 0;
}
