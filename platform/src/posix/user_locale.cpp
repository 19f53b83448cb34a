// POSIX systems keep the user's locale in the environment, read the way the C
// library picks the message locale.
#include "platform/user_locale.h"

#include <cstdlib>

namespace platform {

std::string userLocaleTag() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return localeTag(value);
  }
  return std::string();
}

}  // namespace platform
