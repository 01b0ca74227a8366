// Linux binding of the name expressions: Boost's default traits over a
// UTF-8 locale.
#include <locale>
#include <optional>
#include <stdexcept>
#include <utility>

#include <boost/regex.hpp>

#include "platform/boost_name_regex.h"

namespace platform {
namespace {

// A locale whose character tables know upper and lower case beyond ASCII, so
// that "ärger" finds "ÄRGER.TXT". The user's own locale is not used: a
// Turkish one would fold "I" to a dotless i and break plain ASCII masks.
// Empty when the machine has no UTF-8 locale.
const std::optional<std::locale>& Utf8Locale() {
  static const std::optional<std::locale> locale = []() -> std::optional<std::locale> {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8"}) {
      try {
        return std::locale(name);
      } catch (const std::runtime_error&) {
      }
    }
    return std::nullopt;
  }();
  return locale;
}

const std::locale& CaseLocale() { return Utf8Locale() ? *Utf8Locale() : std::locale::classic(); }

}  // namespace

std::unique_ptr<const NameRegex> NameRegex::Compile(const std::wstring& source, bool ignore_case, std::string* error) {
  boost::wregex expression;
  expression.imbue(CaseLocale());
  return BoostNameRegex<boost::wregex>::Compile(std::move(expression), source, ignore_case, error);
}

bool IsNameWordChar(wchar_t c) { return c == L'_' || std::isalnum(c, CaseLocale()); }

std::string NameCaseLimitation() {
  return Utf8Locale() ? std::string() : "no UTF-8 locale, masks ignore case for ASCII letters only";
}

}  // namespace platform
