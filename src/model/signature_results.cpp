/*
 * Finds a file name's catalogue type from its upper-cased extension.
 */
#include "model/signature_results.h"

#include "common/text.h"

std::u16string UpperExtension(std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  // Only the last dot counts, so "a.b.jpg" gives "JPG"; "photo." or "photo" gives empty.
  if (dot == std::u16string_view::npos || dot + 1 >= name.size()) return {};
  return text::AsciiUpper(name.substr(dot + 1));
}

int FileTypeOfName(const ISignatureResults* results, std::u16string_view name) {
  if (results == nullptr) return kNoFileType;
  const std::u16string extension = UpperExtension(name);
  // An empty extension answers kNoFileType without asking the catalogue.
  return extension.empty() ? kNoFileType : results->FileTypeOfExtension(extension);
}
