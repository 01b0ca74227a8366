// Regular expressions over file names, with the system's rules for upper and
// lower case. The name masks of the search build the expression text; how a
// letter's case is folded, and which characters count as letters, is the
// system's business: Linux goes by a UTF-8 locale's character tables, and
// Windows, whose C++ runtime has no UTF-8 locale, by its own case tables.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class NameRegex {
 public:
  // Compiles `source` (Perl syntax); null with the engine's message in
  // `error` when it does not compile.
  static std::unique_ptr<const NameRegex> Compile(const std::wstring& source, bool ignore_case, std::string* error);
  virtual ~NameRegex() = default;

  // Does the whole name match? A name the engine gives up on (one that would
  // take too long to decide) does not.
  virtual bool Matches(std::wstring_view name) const = 0;
};

// A letter, digit or underscore by the same tables.
bool IsNameWordChar(wchar_t c);

// Why case is folded for ASCII letters only on this machine (no UTF-8 locale
// is installed); empty when the full tables are there.
std::string NameCaseLimitation();

}  // namespace platform
