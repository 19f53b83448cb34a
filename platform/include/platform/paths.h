// Filesystem paths from the UTF-8 text the programs carry, and back. On
// Windows a path built from a narrow string is read in the ANSI code page,
// which loses every character outside it: build paths through these.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string utf8FromPath(const std::filesystem::path& path);

// Whether c separates the elements of a path ('/', and '\\' on Windows).
bool isPathSeparator(char c);

// Whether two path elements name the same entry by the file system's rule for
// letter case: exact on POSIX systems, ASCII case ignored on Windows.
bool sameElementName(std::string_view a, std::string_view b);

}  // namespace platform
