// File access for the viewer: name resolution confined to the allowed roots,
// Markdown listings and content types.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagelamp {

// Lexically cleaned path: redundant separators and "." removed, ".." resolved,
// no trailing separator; "." for an empty result.
std::string cleanPath(std::string_view path);

// Joins name to dir as path elements (an absolute name does not replace dir), cleaned.
std::string joinPath(std::string_view dir, std::string_view name);

// The working directory, then the folder of the program file, each when known.
std::vector<std::string> allowedRoots();

// True when path lies inside (or is) one of the roots once symbolic links of both
// are resolved. A relative path is never inside an absolute root.
bool isSafePath(const std::string& path, const std::vector<std::string>& roots);

// The first candidate (name itself, then name under each allowed root) that is safe
// and a regular file; an empty name means defaultFile.
std::optional<std::string> resolveFilePath(std::string_view name, const std::string& defaultFile);

// The folder a listing for name should read when name does not resolve to a file,
// or nothing when that folder is not safe.
std::optional<std::string> resolveBaseDir(std::string_view name);

// Names of the non-directory entries of dir with a ".md" extension in any letter
// case, in ascending byte order; nothing when dir cannot be read.
std::optional<std::vector<std::string>> findMarkdownFiles(const std::string& dir);

// The part of a name from its last '.', provided no separator follows; else empty.
std::string_view extensionOf(std::string_view name);

std::string_view contentTypeForPath(std::string_view path);

// The bytes of a regular file; nothing when it cannot be opened or is not regular.
std::optional<std::string> readRegularFile(const std::string& path);

}  // namespace pagelamp
