// Windows binding of the name expressions: Boost's traits over the system's
// own case tables, since the C++ locales of the Windows runtime know no UTF-8
// locale to fold case by.
#include <cwctype>

#include <boost/regex.hpp>
#include <boost/regex/v5/w32_regex_traits.hpp>

#include "platform/boost_name_regex.h"

namespace platform {
namespace {

using SystemExpression = boost::basic_regex<wchar_t, boost::w32_regex_traits<wchar_t>>;

}  // namespace

std::unique_ptr<const NameRegex> NameRegex::Compile(const std::wstring& source, bool ignore_case, std::string* error) {
  return BoostNameRegex<SystemExpression>::Compile(SystemExpression(), source, ignore_case, error);
}

bool IsNameWordChar(wchar_t c) { return c == L'_' || std::iswalnum(static_cast<wint_t>(c)) != 0; }

std::string NameCaseLimitation() { return {}; }

}  // namespace platform
