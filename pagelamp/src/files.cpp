#include "files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace pagelamp {
namespace {

bool isSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Path elements compare without regard to letter case only where the file system
// does so; on Linux /home/a/Docs and /home/a/docs are different folders.
bool sameElement(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
  return lowerAscii(a.string()) == lowerAscii(b.string());
#else
  return a == b;
#endif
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

std::optional<fs::path> programFolder() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  buffer.resize(n);
  return fs::path(buffer).parent_path();
#else
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
#endif
}

// The directory part of a path, cleaned; "." when it has none.
std::string directoryOf(std::string_view path) {
  std::size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1])) --i;
  if (i == 0) return ".";
  return cleanPath(path.substr(0, i));
}

bool isRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool isNonDirectoryFile(const std::string& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

}  // namespace

std::string cleanPath(std::string_view path) {
  fs::path normal = fs::path(path).lexically_normal();
  if (normal.empty()) return ".";
  // lexically_normal keeps a trailing separator as an empty last element.
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal.string();
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (!name.empty()) {
    joined += '/';
    joined += name;
  }
  return cleanPath(joined);
}

std::vector<std::string> allowedRoots() {
  std::vector<std::string> roots;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) roots.push_back(cleanPath(cwd.string()));
  if (auto folder = programFolder()) roots.push_back(cleanPath(folder->string()));
  return roots;
}

bool isSafePath(const std::string& path, const std::vector<std::string>& roots) {
  fs::path candidate(path);
  std::error_code ec;
  // Symbolic links are resolved on both sides so a link inside a root that points
  // outside it is refused.
  fs::path real = fs::weakly_canonical(candidate, ec);
  if (ec) return false;
  real = cleanPath(real.string());
  for (const std::string& root : roots) {
    fs::path rootPath(root);
    if (rootPath.is_absolute() != candidate.is_absolute()) continue;
    fs::path realRoot = fs::weakly_canonical(rootPath, ec);
    if (ec) continue;
    if (within(cleanPath(realRoot.string()), real)) return true;
  }
  return false;
}

std::optional<std::string> resolveFilePath(std::string_view name, const std::string& defaultFile) {
  std::string wanted(name.empty() ? std::string_view(defaultFile) : name);
  // The operating system would cut the name at a NUL byte, after the checks.
  if (wanted.find('\0') != std::string::npos) return std::nullopt;
  std::vector<std::string> roots = allowedRoots();
  std::vector<std::string> candidates{cleanPath(wanted)};
  for (const std::string& root : roots) candidates.push_back(joinPath(root, wanted));
  for (const std::string& candidate : candidates) {
    if (isSafePath(candidate, roots) && isRegularFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> resolveBaseDir(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> roots = allowedRoots();
  std::string folder;
  if (!fs::path(name).is_absolute()) {
    for (const std::string& root : roots) {
      std::string candidate = joinPath(root, name);
      if (isNonDirectoryFile(candidate)) {
        folder = directoryOf(candidate);
        break;
      }
    }
  }
  if (folder.empty()) folder = directoryOf(name);
  if (!fs::path(folder).is_absolute()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return std::nullopt;
    folder = joinPath(cwd.string(), folder);
  }
  if (!isSafePath(folder, roots)) return std::nullopt;
  return folder;
}

std::optional<std::vector<std::string>> findMarkdownFiles(const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string name = it->path().filename().string();
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    if (lowerAscii(extensionOf(name)) == ".md") names.push_back(std::move(name));
  }
  if (ec) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

std::string_view extensionOf(std::string_view name) {
  for (std::size_t i = name.size(); i > 0; --i) {
    char c = name[i - 1];
    if (c == '/' || c == '\\') break;
    if (c == '.') return name.substr(i - 1);
  }
  return {};
}

std::string_view contentTypeForPath(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> types{{
      {".md", "text/markdown; charset=utf-8"},
      {".markdown", "text/markdown; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".bmp", "image/bmp"},
  }};
  std::string extension = lowerAscii(extensionOf(path));
  for (const auto& [ext, type] : types) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> readRegularFile(const std::string& path) {
#ifdef _WIN32
  if (!isRegularFile(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
#else
  // Non-blocking open so a name swapped for a FIFO cannot stall the request;
  // the type is checked on the open descriptor.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> result;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::array<char, 65536> buffer{};
    for (;;) {
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n > 0) {
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0) {
        result = std::move(bytes);
        break;
      } else if (errno != EINTR) {
        break;
      }
    }
  }
  ::close(fd);
  return result;
#endif
}

}  // namespace pagelamp
