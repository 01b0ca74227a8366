// Name and type masks: the user's wildcard text turned into a regular
// expression that must match a file's whole name.
//
// "*" stands for any run of characters and "?" for exactly one, neither of
// them ever matching / * ? : " < > or |. Everything else is taken literally.
#pragma once

#include <memory>
#include <string>
#include <string_view>

// The expression text of a name mask. A text without "*" is a "contains"
// test: "abc" becomes "*abc*" (or "?bc*" when it starts with "?"). Runs of
// wildcards that hold a star collapse to one star, and a trailing "?" in a
// text without a dot widens to "*".
std::wstring NameMaskExpression(std::u16string_view wildcard_text);

// The expression of a name mask that finds the text as a whole word: a text
// without "*" must stand in the name with no letter, digit or underscore
// right before or after it ("report" finds "my report.doc" and "report.txt",
// not "reports.txt"); an edge of the text that is itself no word character
// (".doc") needs no such neighbour. A text with "*" already describes the
// whole name and is the same as NameMaskExpression's.
std::wstring WholeWordNameMaskExpression(std::u16string_view wildcard_text);

// The expression text of a type mask from extensions joined by ";", each with
// its leading dot (".htm;.html"). An empty list, or "*", matches every name.
std::wstring TypeMaskExpression(std::u16string_view extensions);

// Whether a text can serve as a name mask: not empty and free of the
// characters no file name holds (\ / : " < > |).
bool IsSearchableNameText(std::u16string_view text);

// UTF-16 to wide text; unpaired surrogates become U+FFFD. Wide text is what
// the expressions work on, one character per code point.
std::wstring WideFromUtf16(std::u16string_view s);

// A compiled mask. Copies share the compiled expression.
class FileMask {
 public:
  // An invalid mask that matches nothing.
  FileMask() = default;

  static FileMask ForName(std::u16string_view wildcard_text, bool case_sensitive, bool whole_word = false);
  // Type masks always ignore case.
  static FileMask ForType(std::u16string_view extensions);

  // False when the expression could not be compiled.
  bool IsValid() const { return compiled_ != nullptr; }
  // Does the whole name match? False for an invalid mask.
  bool Matches(std::u16string_view name) const;
  bool Matches(std::wstring_view name) const;

  const std::wstring& Source() const { return source_; }
  bool CaseSensitive() const { return case_sensitive_; }

 private:
  struct Compiled;
  FileMask(std::wstring source, bool case_sensitive);

  std::wstring source_;
  bool case_sensitive_ = false;
  std::shared_ptr<const Compiled> compiled_;
};
