// UTF-16 text (as stored by NTFS, FAT long names and exFAT) and its UTF-8 form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace text {

// Decodes `units` little-endian UTF-16 code units from raw bytes. Stops at the
// end of the buffer; when stop_at_nul is set, also at the first zero unit.
std::u16string Utf16FromLE(std::span<const uint8_t> raw, size_t units,
                           bool stop_at_nul = false);

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD rather than invalid
// UTF-8, so a damaged name is still printable.
std::string ToUtf8(std::u16string_view s);

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string ToUtf16(std::string_view s);

// wchar_t text (the wide log format) to UTF-8.
std::string WideToUtf8(std::wstring_view s);

// The text up to the first zero unit.
std::u16string_view UntilNul(std::u16string_view s);

// Upper-cases ASCII letters only; used for masks and comparisons where the
// file system's own case table is not at hand.
std::u16string AsciiUpper(std::u16string_view s);

}  // namespace text
