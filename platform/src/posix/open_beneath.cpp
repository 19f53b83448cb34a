#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string_view>

#include "platform/open_beneath.h"

namespace platform {
namespace {

// Symbolic links followed in one lookup before giving up, as the kernel does.
constexpr int maxLinks = 40;

OpenStatus statusOf(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return OpenStatus::missing;
    case EACCES:
    case EPERM:
      return OpenStatus::denied;
    default:  // EXDEV (escape), ELOOP (link), ENXIO (socket) and the rest
      return OpenStatus::refused;
  }
}

Opened failed(int code) { return Opened{statusOf(code), FileHandle{}}; }

int readFlags(OpenKind kind) {
  // Non-blocking, so a FIFO cannot stall the request before its type is seen.
  return kind == OpenKind::folder ? O_RDONLY | O_DIRECTORY | O_CLOEXEC
                                  : O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
}

// The type test on what was actually opened.
Opened checked(int fd, OpenKind kind) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int code = errno;
    ::close(fd);
    return failed(code);
  }
  bool right = kind == OpenKind::folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
  if (!right) {
    ::close(fd);
    return Opened{OpenStatus::refused, FileHandle{}};
  }
  return Opened{OpenStatus::ok, FileHandle{fd}};
}

FileHandle openRoot(const std::string& root) {
  return FileHandle{::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
}

std::deque<std::string> splitElements(std::string_view path) {
  std::deque<std::string> elements;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view element = path.substr(start, end - start);
    if (!element.empty() && element != ".") elements.emplace_back(element);
    start = end + 1;
  }
  return elements;
}

Opened walk(int rootFd, const std::string& relative, OpenKind kind) {
  // Every step opens one element relative to a folder already held, without
  // following links, so nothing swapped in elsewhere can redirect it.
  std::vector<FileHandle> folders;
  folders.emplace_back(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  if (!folders.back().valid()) return failed(errno);
  std::deque<std::string> pending = splitElements(relative);
  int links = 0;
  while (!pending.empty()) {
    std::string element = std::move(pending.front());
    pending.pop_front();
    int parent = static_cast<int>(folders.back().native());
    if (element == "..") {
      if (folders.size() == 1) return Opened{OpenStatus::refused, FileHandle{}};
      folders.pop_back();
      continue;
    }
    FileHandle step{::openat(parent, element.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
    if (!step.valid()) return failed(errno);
    struct stat info {};
    if (::fstat(static_cast<int>(step.native()), &info) != 0) return failed(errno);
    if (S_ISLNK(info.st_mode)) {
      if (++links > maxLinks) return Opened{OpenStatus::refused, FileHandle{}};
      std::string target(4096, '\0');
      ssize_t n = ::readlinkat(static_cast<int>(step.native()), "", target.data(), target.size());
      if (n < 0) return failed(errno);
      if (static_cast<std::size_t>(n) >= target.size())
        return Opened{OpenStatus::refused, FileHandle{}};
      target.resize(static_cast<std::size_t>(n));
      // An absolute target names a place whatever the root is: never beneath it.
      if (target.empty() || target.front() == '/') return Opened{OpenStatus::refused, FileHandle{}};
      std::deque<std::string> inner = splitElements(target);
      pending.insert(pending.begin(), inner.begin(), inner.end());
      continue;
    }
    if (!pending.empty()) {
      if (!S_ISDIR(info.st_mode)) return Opened{OpenStatus::missing, FileHandle{}};
      folders.push_back(std::move(step));
      continue;
    }
    // The last element: open it for reading, still refusing a link that appeared
    // since it was looked at.
    int fd = ::openat(parent, element.c_str(), readFlags(kind) | O_NOFOLLOW);
    if (fd < 0) return failed(errno);
    return checked(fd, kind);
  }
  // The path named a folder already held (the root, or through "..").
  int fd = ::openat(static_cast<int>(folders.back().native()), ".", readFlags(kind));
  if (fd < 0) return failed(errno);
  return checked(fd, kind);
}

}  // namespace

FileHandle::~FileHandle() {
  if (valid()) ::close(static_cast<int>(native_));
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (valid()) ::close(static_cast<int>(native_));
    native_ = other.release();
  }
  return *this;
}

Opened openBeneath(const std::string& root, const std::string& relative, OpenKind kind) {
  FileHandle rootFd = openRoot(root);
  if (!rootFd.valid()) return failed(errno);
  const std::string name = relative.empty() ? "." : relative;
  open_how how{};
  how.flags = static_cast<std::uint64_t>(readFlags(kind));
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd =
      ::syscall(SYS_openat2, static_cast<int>(rootFd.native()), name.c_str(), &how, sizeof(how));
  if (fd >= 0) return checked(static_cast<int>(fd), kind);
  // Kernels before 5.6 lack the call; some sandboxes filter it with EPERM. The
  // walk gives the same answers there (and the true one for a real EPERM).
  if (errno == ENOSYS || errno == EPERM) return walk(static_cast<int>(rootFd.native()), name, kind);
  return failed(errno);
}

std::optional<std::uint64_t> openedSize(const FileHandle& file) {
  struct stat info {};
  if (::fstat(static_cast<int>(file.native()), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

long long readOpened(const FileHandle& file, std::uint64_t offset, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::pread(static_cast<int>(file.native()), buffer, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::optional<std::vector<std::string>> listOpenedFolder(FileHandle folder) {
  DIR* dir = ::fdopendir(static_cast<int>(folder.native()));
  if (dir == nullptr) return std::nullopt;
  folder.release();  // the stream owns the descriptor now
  int dirFd = ::dirfd(dir);
  std::vector<std::string> names;
  bool ok = true;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      ok = errno == 0;
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      isFolder = ::fstatat(dirFd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }
    if (!isFolder) names.emplace_back(name);
  }
  ::closedir(dir);
  if (!ok) return std::nullopt;
  return names;
}

namespace detail {

Opened openBeneathByWalk(const std::string& root, const std::string& relative, OpenKind kind) {
  FileHandle rootFd = openRoot(root);
  if (!rootFd.valid()) return failed(errno);
  return walk(static_cast<int>(rootFd.native()), relative, kind);
}

}  // namespace detail
}  // namespace platform
