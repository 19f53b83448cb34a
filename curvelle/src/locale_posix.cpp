// POSIX systems have no separate user-locale call: the environment decides.
#include "user_locale.h"

namespace curvelle {

std::string getWindowsLocale() { return std::string(); }

}  // namespace curvelle
