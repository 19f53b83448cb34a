// The message catalog and the printer for the user's language.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "tracelib/error.h"

namespace curvelle {

enum class Language { English, Japanese };

class Printer {
 public:
  explicit Printer(Language language) : language_(language) {}
  Language language() const { return language_; }
  // The key's text in the printer's language (the key itself in English, and
  // for keys without a translation).
  std::string text(std::string_view key) const;
  // As text(), with the single "%v" replaced by arg verbatim (arg is never
  // read as a template).
  std::string format(std::string_view key, std::string_view arg) const;
  // As text(), with each "%v" in turn replaced by the next argument.
  std::string format(std::string_view key, std::initializer_list<std::string_view> args) const;
  // The error in the printer's language, its code kept: the library's fixed
  // failures are told by their code, any other error by its text.
  tracelib::Error translated(const tracelib::Error& error) const;

 private:
  Language language_;
};

// Chooses the language anew from LANG, LC_ALL and the system's user locale.
Printer getPrinter();

}  // namespace curvelle
