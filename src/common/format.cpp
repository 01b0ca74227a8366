/*
 * Formats byte counts for display and runs printf formatting into a std::string.
 */
#include "common/format.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string FormatSizeText(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Units stop at TB, so larger counts show as thousands of TB; decimals shrink as the value
  // grows, e.g. 1536 gives "1.500 KB" and 150000 gives "146.5 KB".
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  const int decimals = value < 10 ? 3 : value < 100 ? 2 : value < 1000 ? 1 : 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f ", decimals, value);
  return std::string(buf) + kUnits[unit];
}

std::string StrPrintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The measuring vsnprintf consumes ap, so a copy serves the writing pass; a zero or negative
  // length yields an empty string.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
    out.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}
