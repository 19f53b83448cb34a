// The operating system's user locale, one candidate for the messages' language.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The user's locale as a language tag (such as "ja-JP"), or empty when the
// system gives none. Windows asks the system for the user's default locale;
// POSIX systems read the message locale from the environment: the first
// non-empty of LC_ALL, LC_MESSAGES and LANG, as localeTag gives it.
std::string userLocaleTag();

// A POSIX locale name as a language tag: codeset and modifier removed, "_"
// becomes "-" ("ja_JP.UTF-8@x" gives "ja-JP"); "C", "POSIX" and names that
// start with "C." give nothing.
std::string localeTag(std::string_view name);

}  // namespace platform
