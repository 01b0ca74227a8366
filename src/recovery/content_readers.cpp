/*
 * Routes reads of resident data and $EFS streams to one replaceable reader held in an atomic
 * pointer. Until a reader is set, or after a reset with null, a fallback logs the request and
 * fails with zero bytes.
 */
#include "recovery/content_readers.h"

#include <atomic>

#include "diag/log.h"

namespace {

class CNoContentReader final : public IFileContentReader {
 public:
  bool ReadResidentData(CFileNode*, IStorageDev*, uint8_t*, size_t, size_t* bytes) override {
    return Fail("resident data", bytes);
  }
  bool ReadEfsStream(CFileNode*, IStorageDev*, uint8_t*, size_t, size_t* bytes) override {
    return Fail("$EFS stream", bytes);
  }

 private:
  static bool Fail(const char* what, size_t* bytes) {
    if (bytes) *bytes = 0;
    LogTextA(3, "no reader installed for %s", what);
    return false;
  }
};

CNoContentReader g_noReader;
// Starting at the fallback keeps the pointer non-null for the forwarding functions.
std::atomic<IFileContentReader*> g_reader{&g_noReader};

}  // namespace

// Null restores the fallback; the pointer is stored, not owned, so the reader must outlive every
// call through it.
void SetFileContentReader(IFileContentReader* reader) { g_reader.store(reader ? reader : &g_noReader); }

IFileContentReader* GetFileContentReader() { return g_reader.load(); }

bool ReadResidentData(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size, size_t* bytes) {
  return g_reader.load()->ReadResidentData(node, device, buffer, size, bytes);
}

bool ReadEfsStream(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size, size_t* bytes) {
  return g_reader.load()->ReadEfsStream(node, device, buffer, size, bytes);
}
