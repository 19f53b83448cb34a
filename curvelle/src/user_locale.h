// The operating system's user locale, where the system has such a call.
#pragma once

#include <string>

namespace curvelle {

// The user's default locale name (such as "ja-JP"), or empty when the system
// offers none or the call fails.
std::string getWindowsLocale();

}  // namespace curvelle
