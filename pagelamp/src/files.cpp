/*
 * Resolves requested names to files and folders under the allowed roots (the working directory and
 * the program's folder), opens them through openBeneath relative to a root, lists markdown files,
 * maps extensions to content types and reads opened files within a size limit. Paths are cleaned
 * lexically with std::filesystem and converted to and from UTF-8 by the platform layer;
 * rootAndRest splits a clean absolute path into a root and the rest below it, which is what
 * openBeneath receives.
 */
#include "files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/paths.h"
#include "platform/programs.h"

namespace fs = std::filesystem;

namespace pagelamp {
namespace {

// Lowers byte by byte; used to compare extensions without regard to case.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Path elements compare without regard to letter case only where the file system
// does so; on Linux /home/a/Docs and /home/a/docs are different folders.
bool sameElement(const fs::path& a, const fs::path& b) {
  return platform::sameElementName(platform::utf8FromPath(a), platform::utf8FromPath(b));
}

// Whether path equals root or lies below it, element by element. Both are clean.
bool within(const fs::path& root, const fs::path& path) {
  auto p = path.begin();
  for (const fs::path& element : root) {
    if (p == path.end() || !sameElement(element, *p)) return false;
    ++p;
  }
  return true;
}

// The directory part of a path, cleaned; "." when it has none.
std::string directoryOf(std::string_view path) {
  // "docs/a.md" ends the scan at 5 and gives cleanPath("docs/") = "docs"; "a.md" gives ".".
  std::size_t i = path.size();
  while (i > 0 && !platform::isPathSeparator(path[i - 1])) --i;
  if (i == 0) return ".";
  return cleanPath(path.substr(0, i));
}

// Any error reading the status counts as not a file.
bool isNonDirectoryFile(const std::string& path) {
  std::error_code ec;
  fs::file_status status = fs::status(platform::pathFromUtf8(path), ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

}  // namespace

// "a/./b/../c/" normalizes to "a/c/" with an empty last element, and parent_path gives "a/c"; a
// bare root such as "/" is kept as is, and an empty result becomes ".".
std::string cleanPath(std::string_view path) {
  fs::path normal = platform::pathFromUtf8(path).lexically_normal();
  if (normal.empty()) return ".";
  // lexically_normal keeps a trailing separator as an empty last element.
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return platform::utf8FromPath(normal);
}

// The name is appended textually, so an absolute name such as "/x" stays under dir ("dir//x"
// becomes "dir/x"); ".." elements can still leave dir, which rootAndRest checks afterwards.
std::string joinPath(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (!name.empty()) {
    joined += '/';
    joined += name;
  }
  return cleanPath(joined);
}

// Holds zero, one or two roots, the working directory first; a root that cannot be found is
// skipped.
std::vector<std::string> allowedRoots() {
  std::vector<std::string> roots;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) roots.push_back(cleanPath(platform::utf8FromPath(cwd)));
  fs::path folder = platform::ownProgramFolder();
  if (!folder.empty()) roots.push_back(cleanPath(platform::utf8FromPath(folder)));
  return roots;
}

// The first root containing the path wins; the rest skips as many elements as the root has and
// drops empty ones, so roots {"/srv"} and "/srv/docs/a.md" give ("/srv", "docs/a.md"), and the
// root itself gives an empty rest.
std::optional<std::pair<std::string, std::string>> rootAndRest(
    const std::string& path, const std::vector<std::string>& roots) {
  fs::path candidate = platform::pathFromUtf8(path);
  if (!candidate.is_absolute()) return std::nullopt;
  for (const std::string& root : roots) {
    fs::path rootPath = platform::pathFromUtf8(root);
    if (!within(rootPath, candidate)) continue;
    fs::path rest;
    auto p = candidate.begin();
    for (auto r = rootPath.begin(); r != rootPath.end(); ++r) ++p;
    for (; p != candidate.end(); ++p) {
      if (!p->empty()) rest /= *p;
    }
    return std::make_pair(root, platform::utf8FromPath(rest));
  }
  return std::nullopt;
}

// Tries the name against the working directory (or as given when absolute or when that directory
// is unknown), then joined to each root; the first that opens wins. Otherwise the last failure's
// status is returned, except that denied outranks any other, and with no candidate under a root
// the default status stays.
OpenedDocument openAllowedFile(std::string_view name, const std::string& defaultFile) {
  std::string wanted(name.empty() ? std::string_view(defaultFile) : name);
  OpenedDocument result;
  // The operating system would cut the name at a NUL byte.
  if (wanted.find('\0') != std::string::npos) return result;
  std::vector<std::string> roots = allowedRoots();
  std::vector<std::string> candidates;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  candidates.push_back(platform::pathFromUtf8(wanted).is_absolute() || ec
                           ? cleanPath(wanted)
                           : joinPath(platform::utf8FromPath(cwd), wanted));
  for (const std::string& root : roots) candidates.push_back(joinPath(root, wanted));
  bool denied = false;
  for (const std::string& candidate : candidates) {
    auto place = rootAndRest(candidate, roots);
    if (!place) continue;
    Opened opened = openBeneath(place->first, place->second, OpenKind::regularFile);
    if (opened.status == OpenStatus::ok) {
      return OpenedDocument{OpenStatus::ok, candidate, std::move(opened.handle)};
    }
    if (opened.status == OpenStatus::denied) denied = true;
    result.status = opened.status;
  }
  if (denied) result.status = OpenStatus::denied;
  return result;
}

// A relative name takes the folder of the first root holding it as a non-directory file; otherwise
// the folder of the name itself, made absolute against the working directory and not checked
// against the roots.
std::optional<std::string> resolveBaseDir(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return std::nullopt;
  if (!platform::pathFromUtf8(name).is_absolute()) {
    for (const std::string& root : allowedRoots()) {
      std::string candidate = joinPath(root, name);
      if (isNonDirectoryFile(candidate)) return directoryOf(candidate);
    }
  }
  std::string folder = directoryOf(name);
  if (!platform::pathFromUtf8(folder).is_absolute())
    folder = joinPath(platform::utf8FromPath(cwd), folder);
  return folder;
}

// Opens the folder beneath its root like a file, keeps only names ending in .md in any case, and
// sorts them bytewise; any failure gives nothing.
std::optional<std::vector<std::string>> listAllowedFolder(const std::string& folder) {
  auto place = rootAndRest(cleanPath(folder), allowedRoots());
  if (!place) return std::nullopt;
  Opened opened = openBeneath(place->first, place->second, OpenKind::folder);
  if (opened.status != OpenStatus::ok) return std::nullopt;
  auto entries = listOpenedFolder(std::move(opened.handle));
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  for (std::string& entry : *entries) {
    if (lowerAscii(extensionOf(entry)) == ".md") names.push_back(std::move(entry));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Reads dir directly, without a root check; an entry whose type cannot be read counts as not a
// directory, so it is kept when it ends in .md.
std::optional<std::vector<std::string>> findMarkdownFiles(const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator it(platform::pathFromUtf8(dir), ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string name = platform::utf8FromPath(it->path().filename());
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    if (lowerAscii(extensionOf(name)) == ".md") names.push_back(std::move(name));
  }
  if (ec) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

// The last dot of the final element, dot included: "a.tar.md" gives ".md", "x." gives ".", and
// "dir.x/readme" gives nothing.
std::string_view extensionOf(std::string_view name) {
  for (std::size_t i = name.size(); i > 0; --i) {
    char c = name[i - 1];
    if (c == '/' || c == '\\') break;
    if (c == '.') return name.substr(i - 1);
  }
  return {};
}

namespace {

constexpr std::string_view unknownType = "application/octet-stream";

}  // namespace

// The extension is lowered first, so "A.PNG" maps to image/png.
std::string_view contentTypeForPath(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> types{{
      {".md", "text/markdown; charset=utf-8"},
      {".markdown", "text/markdown; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".bmp", "image/bmp"},
      {".webp", "image/webp"},
  }};
  std::string extension = lowerAscii(extensionOf(path));
  for (const auto& [ext, type] : types) {
    if (ext == extension) return type;
  }
  return unknownType;
}

bool isShownType(std::string_view path) { return contentTypeForPath(path) != unknownType; }

// tooLarge tells an over-limit file from other failures. The reported size is checked first; each
// read is then at offset bytes.size(), so with a 1 MiB limit a file reported as 512 KiB that grows
// to 2 MiB fails once the bytes read would pass 1 MiB.
std::optional<std::string> readOpenedFile(const FileHandle& file, std::uint64_t limit,
                                          bool& tooLarge) {
  tooLarge = false;
  std::optional<std::uint64_t> size = openedSize(file);
  if (!size) return std::nullopt;
  if (*size > limit) {
    tooLarge = true;
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(*size));
  std::array<char, 65536> buffer{};
  // The file may grow while it is read: the limit holds for what is read, too.
  for (;;) {
    long long n = readOpened(file, bytes.size(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<std::uint64_t>(n) > limit) {
      tooLarge = true;
      return std::nullopt;
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace pagelamp
