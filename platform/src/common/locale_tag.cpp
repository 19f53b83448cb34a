/*
 * Turns a POSIX locale name into a language tag.
 */
#include "platform/user_locale.h"

namespace platform {

std::string localeTag(std::string_view name) {
  // Cuts at the first '.' or '@', so "C.UTF-8" becomes "C" and gives nothing.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::string();
  std::string tag(name);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

}  // namespace platform
