/*
 * Default analyser behaviour: FindLength reports success without setting a size; AddSignature
 * appends a row tagged with this analyser.
 */
#include "signature/raw_file_info.h"

namespace signature {

int IRawFileAnalyser::FindLength(CRawFileInfo& /*info*/, RawBlockReader& /*reader*/) { return 1; }

void IRawFileAnalyser::AddSignature(SignatureTable& table, const void* bytes, size_t length, int offset) {
  table.push_back({std::string(static_cast<const char*>(bytes), length), this, offset});
}

}  // namespace signature
