// The operating system's user locale: the third candidate for the language.
#pragma once

#include <string>
#include <string_view>

namespace curvelle {

// The user's locale as a language tag (such as "ja-JP"), or empty when the
// system gives none. Windows asks the system (getWindowsLocale); POSIX systems
// read the message locale from the environment (messageLocaleTag).
std::string userLocale();

#ifdef _WIN32
// The user's default locale name from the system, or empty when the call fails.
std::string getWindowsLocale();
#else
// The message locale's language tag: the first non-empty of LC_ALL, LC_MESSAGES
// and LANG, as localeTag gives it.
std::string messageLocaleTag();

// A POSIX locale name as a language tag: codeset and modifier removed, "_"
// becomes "-" ("ja_JP.UTF-8@x" gives "ja-JP"); "C", "POSIX" and names that
// start with "C." give nothing.
std::string localeTag(std::string_view name);
#endif

}  // namespace curvelle
