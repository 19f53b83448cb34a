#include "platform/paths.h"

namespace platform {

// POSIX paths are bytes: UTF-8 text passes unchanged either way.
std::filesystem::path pathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::string(utf8));
}

std::string utf8FromPath(const std::filesystem::path& path) { return path.native(); }

bool isPathSeparator(char c) { return c == '/'; }

bool sameElementName(std::string_view a, std::string_view b) { return a == b; }

}  // namespace platform
