// POSIX files: bounded reads, writes by the output-target rules.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "temporary_paths.h"

namespace platform {
namespace {

std::string errorText(const char* op, const std::string& name, int err) {
  return std::string(op) + " " + name + ": " + std::strerror(err);
}

// Writes all bytes, resuming after signals and short writes; 0 or the errno.
// A write that accepts nothing counts as an I/O error rather than looping.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// The permission bits a newly created file would get (0666 less the umask).
mode_t creationMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links to the final name, which may not exist yet.
// `st`/`exists` describe that final name.
tracelib::Result<std::string> resolveLinks(const std::string& path, struct stat& st, bool& exists) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) return tracelib::Error(errorText("open", path, errno));
      exists = false;
      return current;
    }
    exists = true;
    if (!S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return tracelib::Error(errorText("open", path, errno));
    target.resize(static_cast<size_t>(n));
    if (target.empty()) return tracelib::Error(errorText("open", path, ENOENT));
    current = target.front() == '/' ? target : directoryOf(current) + "/" + target;
  }
  return tracelib::Error(errorText("open", path, ELOOP));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the close error (0 when fine).
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

tracelib::Status writeThrough(const std::string& path, const std::string& shownName,
                              std::string_view bytes, int extraFlags, bool sync) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | extraFlags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return tracelib::Error(errorText("open", shownName, errno));
  Fd file(fd);
  int err = writeAll(file.get(), bytes);
  // Devices and FIFOs cannot be synced; only a regular file's error counts.
  if (err == 0 && sync && ::fsync(file.get()) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  const int closeErr = file.close();
  if (err == 0) err = closeErr;
  if (err != 0) return tracelib::Error(errorText("write", shownName, err));
  return std::nullopt;
}

enum class Replaced { Done, NotPossible };

// A name no other file is likely to have: 12 random letters and digits.
std::string randomSuffix() {
  static constexpr char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof(kChars) - 2);
  std::string suffix(12, ' ');
  for (char& c : suffix) c = kChars[pick(engine)];
  return suffix;
}

// Creates a new temporary file beside `path`. Its name is registered for the
// signal cleanup before the file exists, so no signal can leave it behind.
int createTemporary(const std::string& path, const std::string& prefix, std::string& temp,
                    int& slot) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = directoryOf(path) + "/" + prefix + randomSuffix();
    slot = detail::registerTemporaryPath(temp.c_str());
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    const int err = errno;
    detail::unregisterTemporaryPath(slot);
    if (err != EEXIST) {
      errno = err;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

// Replace-by-rename of `path`; NotPossible when the directory refuses a new
// file or the old owner cannot be kept (then the caller writes in place).
tracelib::Result<Replaced> replaceByRename(const std::string& path, const std::string& shownName,
                                           std::string_view bytes, const struct stat* old,
                                           const WriteOptions& options) {
  std::string temp;
  int slot = -1;
  const int fd = createTemporary(path, options.temporaryPrefix, temp, slot);
  if (fd < 0) {
    if (old != nullptr && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      return Replaced::NotPossible;
    }
    return tracelib::Error(errorText("open", shownName, errno));
  }
  Fd file(fd);
  auto discard = [&] {
    ::unlink(temp.c_str());
    detail::unregisterTemporaryPath(slot);
  };

  if (old != nullptr && (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) &&
      ::fchown(file.get(), old->st_uid, old->st_gid) != 0) {
    discard();
    return Replaced::NotPossible;
  }
  const mode_t mode = old != nullptr ? (old->st_mode & 07777) : creationMode();
  int err = writeAll(file.get(), bytes);
  if (err == 0 && ::fchmod(file.get(), mode) != 0) err = errno;
  if (err == 0 && options.sync && ::fsync(file.get()) != 0) err = errno;
  const int closeErr = file.close();
  if (err == 0) err = closeErr;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    discard();
    return tracelib::Error(errorText("write", shownName, err));
  }
  // Forgotten only after the rename: a signal in between unlinks a name that
  // no longer exists, never the finished file's old content.
  detail::unregisterTemporaryPath(slot);
  return Replaced::Done;
}

}  // namespace

tracelib::Result<InputFile> InputFile::open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return tracelib::Error(errorText("open", path, errno));
  return InputFile(fd, true);
}

InputFile InputFile::standardInput() { return InputFile(STDIN_FILENO, false); }

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_), owned_(other.owned_) {
  other.owned_ = false;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (owned_) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    owned_ = other.owned_;
    other.owned_ = false;
  }
  return *this;
}

InputFile::~InputFile() {
  if (owned_) ::close(static_cast<int>(handle_));
}

uint64_t InputFile::sizeHint() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    return 0;
  }
  return static_cast<uint64_t>(st.st_size);
}

tracelib::Result<size_t> InputFile::read(std::string& into, size_t maxBytes,
                                         const std::string& name) {
  const size_t used = into.size();
  into.resize(used + maxBytes);
  while (true) {
    const ssize_t n = ::read(static_cast<int>(handle_), into.data() + used, maxBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      into.resize(used);
      return tracelib::Error(errorText("read", name, err));
    }
    into.resize(used + static_cast<size_t>(n));
    return static_cast<size_t>(n);
  }
}

tracelib::Status writeFile(const std::string& path, std::string_view bytes,
                           const WriteOptions& options) {
  struct stat st {};
  bool exists = false;
  tracelib::Result<std::string> resolved = resolveLinks(path, st, exists);
  if (!resolved) return resolved.error();
  const std::string& target = resolved.value();

  if (!exists || (S_ISREG(st.st_mode) && st.st_nlink == 1)) {
    tracelib::Result<Replaced> replaced =
        replaceByRename(target, path, bytes, exists ? &st : nullptr, options);
    if (!replaced) return replaced.error();
    if (replaced.value() == Replaced::Done) return std::nullopt;
  }
  // Truncation applies to regular files only; devices and FIFOs are written as they are.
  const int truncate = S_ISREG(st.st_mode) ? O_TRUNC : 0;
  return writeThrough(target, path, bytes, truncate, options.sync && S_ISREG(st.st_mode));
}

tracelib::Status writeStandardOutput(std::string_view bytes) {
  if (const int err = writeAll(STDOUT_FILENO, bytes); err != 0) {
    return tracelib::Error(std::string("write standard output: ") + std::strerror(err));
  }
  return std::nullopt;
}

}  // namespace platform
