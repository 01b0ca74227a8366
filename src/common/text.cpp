/*
 * Converts text between little-endian UTF-16 bytes, UTF-16 strings, UTF-8 and wide characters, and
 * holds two small helpers for NUL-ended and ASCII-case handling. The encoders all end in
 * AppendUtf8. The decoders do not fail on bad input: each malformed unit or sequence becomes
 * U+FFFD, so damaged names from a disk still convert. No state is shared between calls.
 */
#include "common/text.h"

#include <algorithm>

namespace text {
namespace {

// Writes one code point as one to four bytes, chosen by its range; callers pass only values up to
// U+10FFFF outside the surrogate range. Example: U+00E9 takes the two-byte branch, giving 0xC0|3 =
// 0xC3 and 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::u16string Utf16FromLE(std::span<const uint8_t> raw, size_t units, bool stop_at_nul) {
  std::u16string out;
  // Only whole units in the buffer count: 5 bytes with units = 10 gives n = 2, and the odd last
  // byte is ignored.
  size_t n = std::min(units, raw.size() / 2);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Low byte first.
    char16_t u = static_cast<char16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    if (stop_at_nul && u == 0) break;
    out += u;
  }
  return out;
}

std::string ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and the low unit is
        // consumed as well.
        u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else {
        // Only the lone high surrogate is replaced; the unit after it is decoded on its own in the
        // next round.
        u = kReplacement;
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      u = kReplacement;
    }
    AppendUtf8(out, u);
  }
  return out;
}

std::u16string ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      out += static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the string is malformed.
    bool good = i + len <= s.size();
    for (size_t k = 1; good && k < len; ++k) {
      uint8_t cc = static_cast<uint8_t>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        good = false;
      } else {
        cp = (cp << 6) | (cc & 0x3F);
      }
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by the sequence length. Example: C0 80 decodes to 0, below kMin[2] = 0x80,
    // so it is an overlong form.
    if (good && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) good = false;
    if (!good) {
      out += static_cast<char16_t>(kReplacement);
      // Only the lead byte is skipped. The continuation bytes after it then fail the lead-byte
      // test and each gives its own U+FFFD, while a plain byte after it, as in C3 28, decodes
      // normally.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // Example: U+1F600 less 0x10000 is 0xF600, giving D800+0x3D = D83D and DC00+0x200 = DE00.
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string WideToUtf8(std::wstring_view s) {
  std::string out;
  out.reserve(s.size());
  for (wchar_t w : s) {
    char32_t cp = static_cast<char32_t>(w);
    // Each wide unit is taken as one code point; values past U+10FFFF or in the surrogate range
    // become U+FFFD so AppendUtf8 gets only encodable values.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string_view UntilNul(std::u16string_view s) {
  size_t z = s.find(u'\0');
  return z == std::u16string_view::npos ? s : s.substr(0, z);
}

std::u16string AsciiUpper(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return out;
}

}  // namespace text
