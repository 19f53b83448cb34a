// POSIX systems keep the user's locale in the environment, read the way the C
// library picks the message locale.
#include <cstdlib>

#include "user_locale.h"

namespace curvelle {

std::string localeTag(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::string();
  std::string tag(name);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

std::string messageLocaleTag() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return localeTag(value);
  }
  return std::string();
}

std::string userLocale() { return messageLocaleTag(); }

}  // namespace curvelle
