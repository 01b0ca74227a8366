#include "search/file_mask.h"

#include <array>
#include <mutex>

#include <boost/regex.hpp>

#include "diag/log.h"
#include "platform/name_regex.h"

namespace {

// What "*" and "?" become: any character that a file name may hold. The
// star and question mark are written as hex escapes so that later
// replacements never see them again.
constexpr std::wstring_view kAnyRun = L"[^/\\x2A\\x3F:\"<>|]*";
// Where wide strings are UTF-16 (Windows), one character beyond the first
// plane is a pair of units, and "?" takes the pair whole.
constexpr std::wstring_view kAnyOne = sizeof(wchar_t) == 2
                                          ? L"(?:[\\x{D800}-\\x{DBFF}][\\x{DC00}-\\x{DFFF}]|[^/\\x2A\\x3F:\"<>|]{1})"
                                          : L"[^/\\x2A\\x3F:\"<>|]{1}";

// The hex escape of a character that means something in an expression, or
// empty for a character that stands for itself.
std::wstring_view EscapeOf(wchar_t c) {
  switch (c) {
    case L'[':
      return L"\\x5B";
    case L']':
      return L"\\x5D";
    case L'{':
      return L"\\x7B";
    case L'}':
      return L"\\x7D";
    case L'(':
      return L"\\x28";
    case L')':
      return L"\\x29";
    case L'+':
      return L"\\x2B";
    case L'|':
      return L"\\x7C";
    case L'^':
      return L"\\x5E";
    case L'$':
      return L"\\x24";
    case L'-':
      return L"\\x2D";
    case L'.':
      return L"\\x2e";
    // A name text never holds a backslash (IsSearchableNameText refuses
    // it), but a caller may build a mask without that test; escaping it keeps
    // the expression valid whatever the text.
    case L'\\':
      return L"\\x5C";
    default:
      return {};
  }
}

// Says once in the log when the machine's case rules stop at ASCII.
void NoteCaseLimitation() {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string why = platform::NameCaseLimitation();
    if (!why.empty()) LogTextA3("search: %s", why.c_str());
  });
}

}  // namespace

struct FileMask::Compiled {
  std::unique_ptr<const platform::NameRegex> expression;
};

std::wstring WideFromUtf16(std::u16string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    if constexpr (sizeof(wchar_t) == 2) {
      // Windows: wide strings are UTF-16 themselves, so a character beyond
      // the first plane stays a pair of units.
      if (u >= 0x10000) {
        out += static_cast<wchar_t>(0xD800 + ((u - 0x10000) >> 10));
        out += static_cast<wchar_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
        continue;
      }
    }
    out += static_cast<wchar_t>(u);
  }
  return out;
}

bool IsSearchableNameText(std::u16string_view text) {
  if (text.empty()) return false;
  for (char16_t c : text) {
    switch (c) {
      case u'\\':
      case u'/':
      case u':':
      case u'"':
      case u'<':
      case u'>':
      case u'|':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::wstring NameMaskExpression(std::u16string_view wildcard_text) {
  std::wstring text = WideFromUtf16(wildcard_text);

  // Without a star the text is a part of the name.
  if (text.find(L'*') == std::wstring::npos) {
    if (text.empty() || text.front() != L'?') text.insert(text.begin(), L'*');
    text += L'*';
  }

  // A run of wildcards that holds a star says no more than one star.
  static const boost::wregex kWildcardRun(L"(\\*+\\?+)|(\\?+\\*+)|(\\*+)");
  text = boost::regex_replace(text, kWildcardRun, std::wstring(L"*"));

  // "name?" without an extension is read as "name*".
  if (!text.empty() && text.back() == L'?' && text.find(L'.') == std::wstring::npos) text.back() = L'*';

  std::wstring expression;
  expression.reserve(text.size() * 4);
  for (wchar_t c : text) {
    if (c == L'*') {
      expression += kAnyRun;
    } else if (c == L'?') {
      expression += kAnyOne;
    } else if (std::wstring_view escape = EscapeOf(c); !escape.empty()) {
      expression += escape;
    } else {
      expression += c;
    }
  }
  return expression;
}

std::wstring WholeWordNameMaskExpression(std::u16string_view wildcard_text) {
  const std::wstring text = WideFromUtf16(wildcard_text);
  if (text.empty() || text.find(L'*') != std::wstring::npos) return NameMaskExpression(wildcard_text);

  const auto isWordChar = platform::IsNameWordChar;
  std::wstring expression;
  expression.reserve(text.size() * 4 + 2 * kAnyRun.size() + 16);
  // A leading "?" is one character at the start of the name, as in a
  // contains mask; anything else may follow a run of other characters.
  if (text.front() != L'?') {
    expression += kAnyRun;
    if (isWordChar(text.front())) expression += L"(?<!\\w)";
  }
  for (wchar_t c : text) {
    if (c == L'?') {
      expression += kAnyOne;
    } else if (std::wstring_view escape = EscapeOf(c); !escape.empty()) {
      expression += escape;
    } else {
      expression += c;
    }
  }
  if (isWordChar(text.back())) expression += L"(?!\\w)";
  expression += kAnyRun;
  return expression;
}

std::wstring TypeMaskExpression(std::u16string_view extensions) {
  std::wstring list = WideFromUtf16(extensions);

  // One alternative per extension, each tied to the end of the name.
  std::wstring joined;
  size_t pieces = 0;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(L';', pos);
    if (end == std::wstring::npos) end = list.size();
    // An empty piece (".htm;") would stand for every name; it is skipped so
    // that a stray separator does not widen the type to all files.
    if (end > pos) {
      joined += pieces++ == 0 ? L"(*" : L"$)|(*";
      for (size_t i = pos; i < end; ++i) {
        wchar_t c = list[i];
        if (c == L'*') {
          joined += c;
        } else if (c == L'?') {
          // Extensions hold no wildcard but the star; anything else that
          // means something in an expression is taken literally (".c++").
          joined += L"\\x3F";
        } else if (std::wstring_view escape = EscapeOf(c); !escape.empty()) {
          joined += escape;
        } else {
          joined += c;
        }
      }
    }
    pos = end + 1;
  }
  joined = pieces == 0 ? L"(*$)" : joined + L"$)";

  std::wstring expression;
  expression.reserve(joined.size() * 2);
  for (wchar_t c : joined) {
    if (c == L'*') {
      expression += kAnyRun;
    } else {
      expression += c;
    }
  }
  return expression;
}

FileMask::FileMask(std::wstring source, bool case_sensitive)
    : source_(std::move(source)), case_sensitive_(case_sensitive) {
  NoteCaseLimitation();
  std::string error;
  auto expression = platform::NameRegex::Compile(source_, !case_sensitive_, &error);
  if (!expression) {
    LogTextA3("search: mask not compiled: %s", error.c_str());
    return;
  }
  auto compiled = std::make_shared<Compiled>();
  compiled->expression = std::move(expression);
  compiled_ = std::move(compiled);
}

FileMask FileMask::ForName(std::u16string_view wildcard_text, bool case_sensitive, bool whole_word) {
  return FileMask(whole_word ? WholeWordNameMaskExpression(wildcard_text) : NameMaskExpression(wildcard_text),
                  case_sensitive);
}

FileMask FileMask::ForType(std::u16string_view extensions) { return FileMask(TypeMaskExpression(extensions), false); }

bool FileMask::Matches(std::wstring_view name) const {
  // A name the engine gives up on does not match rather than ending the
  // search.
  return compiled_ && compiled_->expression->Matches(name);
}

bool FileMask::Matches(std::u16string_view name) const { return Matches(std::wstring_view(WideFromUtf16(name))); }
