// The name expression over Boost.Regex, for the system bindings: each gives
// the expression type with its own character traits, set up as the system
// folds case, and this does the rest the same way everywhere.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/regex.hpp>

#include "platform/name_regex.h"

namespace platform {

template <class Expression>
class BoostNameRegex final : public NameRegex {
 public:
  // Compiles `source` into `expression`, whose traits the caller has set
  // up; null with the engine's message in `error` when it does not compile.
  static std::unique_ptr<const NameRegex> Compile(Expression expression, const std::wstring& source, bool ignore_case,
                                                  std::string* error) {
    try {
      boost::regex_constants::syntax_option_type flags = boost::regex::perl;
      if (ignore_case) flags |= boost::regex::icase;
      expression.assign(source, flags);
    } catch (const std::exception& e) {
      if (error != nullptr) *error = e.what();
      return nullptr;
    }
    return std::unique_ptr<const NameRegex>(new BoostNameRegex(std::move(expression)));
  }

  bool Matches(std::wstring_view name) const override {
    // The engine throws when a match would take too long to decide.
    try {
      return boost::regex_match(name.begin(), name.end(), expression_);
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  explicit BoostNameRegex(Expression expression) : expression_(std::move(expression)) {}

  Expression expression_;
};

}  // namespace platform
