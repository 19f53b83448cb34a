// File access for the viewer: name resolution confined to the allowed roots,
// Markdown listings and content types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/open_beneath.h"

namespace pagelamp {

using platform::FileHandle;
using platform::listOpenedFolder;
using platform::OpenKind;
using platform::openBeneath;
using platform::Opened;
using platform::openedSize;
using platform::OpenStatus;
using platform::readOpened;

// Lexically cleaned path: redundant separators and "." removed, ".." resolved,
// no trailing separator; "." for an empty result.
std::string cleanPath(std::string_view path);

// Joins name to dir as path elements (an absolute name does not replace dir), cleaned.
std::string joinPath(std::string_view dir, std::string_view name);

// The working directory, then the folder of the program file, each when known.
std::vector<std::string> allowedRoots();

// The allowed root that lexically holds path (absolute and clean), and path
// relative to it ("" for the root itself); nothing when no root holds it.
std::optional<std::pair<std::string, std::string>> rootAndRest(
    const std::string& path, const std::vector<std::string>& roots);

struct OpenedDocument {
  OpenStatus status = OpenStatus::missing;
  std::string path;  // the candidate that was opened: absolute and clean
  FileHandle file;
};

// Opens the first candidate (name itself, then name under each allowed root)
// that opens as a regular file beneath an allowed root; an empty name means
// defaultFile. On failure the status is denied when some candidate exists but
// cannot be read, else the last other failure.
OpenedDocument openAllowedFile(std::string_view name, const std::string& defaultFile);

// The folder (absolute and clean) a listing for name should read when name does
// not open as a file: the folder of the first root under which name exists, else
// the folder part of name itself.
std::optional<std::string> resolveBaseDir(std::string_view name);

// The ".md" names (any letter case) of a folder, opened beneath an allowed root,
// in ascending byte order; nothing when it cannot be opened there or read.
std::optional<std::vector<std::string>> listAllowedFolder(const std::string& folder);

// Names of the non-directory entries of dir with a ".md" extension in any letter
// case, in ascending byte order; nothing when dir cannot be read.
std::optional<std::vector<std::string>> findMarkdownFiles(const std::string& dir);

// The part of a name from its last '.', provided no separator follows; else empty.
std::string_view extensionOf(std::string_view name);

std::string_view contentTypeForPath(std::string_view path);

// Whether a document can show a file of this name: its images and the Markdown
// documents themselves (the types with a content type of their own).
bool isShownType(std::string_view path);

// All bytes of an opened file, provided there are at most limit; nothing on a read
// error, and tooLarge set when the file holds more.
std::optional<std::string> readOpenedFile(const FileHandle& file, std::uint64_t limit,
                                          bool& tooLarge);

}  // namespace pagelamp
