// Windows binding of the name expressions: Boost's traits over the system's
// own case tables, since the C++ locales of the Windows runtime know no UTF-8
// locale to fold case by.
#include <cwctype>
#include <stdexcept>

#include <boost/regex.hpp>
#include <boost/regex/v5/w32_regex_traits.hpp>

#include "platform/name_regex.h"

namespace platform {
namespace {

class SystemRegex : public NameRegex {
 public:
  bool Assign(const std::wstring& source, bool ignore_case, std::string* error) {
    try {
      boost::regex_constants::syntax_option_type flags = boost::regex::perl;
      if (ignore_case) flags |= boost::regex::icase;
      expression_.assign(source, flags);
      return true;
    } catch (const std::exception& e) {
      if (error != nullptr) *error = e.what();
      return false;
    }
  }

  bool Matches(std::wstring_view name) const override {
    try {
      return boost::regex_match(name.begin(), name.end(), expression_);
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  boost::basic_regex<wchar_t, boost::w32_regex_traits<wchar_t>> expression_;
};

}  // namespace

std::unique_ptr<const NameRegex> NameRegex::Compile(const std::wstring& source, bool ignore_case, std::string* error) {
  auto regex = std::make_unique<SystemRegex>();
  if (!regex->Assign(source, ignore_case, error)) return nullptr;
  return regex;
}

bool IsNameWordChar(wchar_t c) { return c == L'_' || std::iswalnum(static_cast<wint_t>(c)) != 0; }

std::string NameCaseLimitation() { return {}; }

}  // namespace platform
