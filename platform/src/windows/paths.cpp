/*
 * Converts between UTF-8 text and wide Windows paths, accepts both slash kinds as separators, and
 * compares element names ignoring ASCII case.
 */
#include "platform/paths.h"

#include <algorithm>

#include "platform/utf16.h"

namespace platform {

std::filesystem::path pathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(widen(utf8));
}

std::string utf8FromPath(const std::filesystem::path& path) { return narrow(path.native()); }

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

bool sameElementName(std::string_view a, std::string_view b) {
  // Only ASCII letters are folded: "Readme" equals "README", but non-ASCII letters of differing
  // case stay unequal.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

}  // namespace platform
