// POSIX files: bounded reads, writes by the output-target rules.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>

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

// The open descriptor that a path of the descriptor folders names
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N and the like), or -1.
// Such a path must not be followed as a link: for a pipe or a socket its
// text ("pipe:[N]") names nothing that could be opened.
int descriptorNamedBy(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  const std::string ownProc = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                    std::string("/proc/thread-self/fd/"), ownProc}) {
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) continue;
    const std::string digits = path.substr(folder.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
      return -1;
    }
    return std::stoi(digits);
  }
  return -1;
}

// Follows symbolic links to the final name, which may not exist yet.
// `st`/`exists` describe that final name. A name of an open descriptor ends
// the chain: `descriptor` is then set.
tracelib::Result<std::string> resolveLinks(const std::string& path, struct stat& st, bool& exists,
                                           int& descriptor) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    descriptor = descriptorNamedBy(current);
    if (descriptor >= 0) {
      if (::fstat(descriptor, &st) != 0) return tracelib::Error(errorText("open", path, errno));
      exists = true;
      return current;
    }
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

// Makes sure the first `size` bytes of a regular file have their space on
// the disk before anything is overwritten; 0 or the errno. File systems that
// cannot tell are taken as they are.
int reserveSpace(int fd, size_t size) {
  if (size == 0) return 0;
  int err;
  do {
    err = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  } while (err == EINTR);
  return err == EOPNOTSUPP || err == EINVAL || err == ENODEV ? 0 : err;
}

// Overwrites a regular file in place (it has other links, or may not be
// replaced): the space is reserved first, so a full disk leaves the old
// content whole; then the document is written from the start and the old
// tail cut off.
int writeInPlace(int fd, std::string_view bytes) {
  if (const int err = reserveSpace(fd, bytes.size()); err != 0) return err;
  if (::lseek(fd, 0, SEEK_SET) != 0) return errno;
  if (const int err = writeAll(fd, bytes); err != 0) return err;
  return ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 ? 0 : errno;
}

tracelib::Status writeThrough(const std::string& path, const std::string& shownName,
                              std::string_view bytes, bool regular, bool sync) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return tracelib::Error(errorText("open", shownName, errno));
  Fd file(fd);
  int err = regular ? writeInPlace(file.get(), bytes) : writeAll(file.get(), bytes);
  // Devices and FIFOs cannot be synced; only a regular file's error counts.
  if (err == 0 && sync && ::fsync(file.get()) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  const int closeErr = file.close();
  if (err == 0) err = closeErr;
  if (err != 0) return tracelib::Error(errorText("write", shownName, err));
  return std::nullopt;
}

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

}  // namespace

// Either a temporary file beside the target that replaces it at commit
// (fd >= 0), or the pieces kept for writing through at commit.
struct OutputFile::State {
  std::string shownName;  // as the caller named it
  std::string target;     // symbolic links resolved
  int descriptor = -1;    // the target is this open descriptor (not closed here)
  WriteOptions options;
  struct stat old {};
  bool exists = false;
  int fd = -1;
  std::string temp;
  int slot = -1;
  mode_t mode = 0;
  std::string pending;
  int err = 0;  // the first failed write's errno
  bool committed = false;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (fd >= 0) discardTemporary();
  }

  void discardTemporary() {
    ::close(fd);
    fd = -1;
    ::unlink(temp.c_str());
    detail::unregisterTemporaryPath(slot);
  }

  // Starts a replacement by rename. Leaves fd < 0 (the target is then
  // written through) when the directory refuses a new file beside an
  // existing target, or the old owner cannot be kept.
  tracelib::Status startReplacing() {
    fd = createTemporary(target, options.temporaryPrefix, temp, slot);
    if (fd < 0) {
      if (exists && (errno == EACCES || errno == EPERM || errno == EROFS)) return std::nullopt;
      return tracelib::Error(errorText("open", shownName, errno));
    }
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      discardTemporary();
      return std::nullopt;
    }
    mode = exists ? (old.st_mode & 07777) : creationMode();
    return std::nullopt;
  }

  tracelib::Status commitReplacement() {
    if (err == 0 && ::fchmod(fd, mode) != 0) err = errno;
    if (err == 0 && options.sync && ::fsync(fd) != 0) err = errno;
    const int closeErr = ::close(fd) == 0 ? 0 : errno;
    fd = -1;
    if (err == 0) err = closeErr;
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) {
      ::unlink(temp.c_str());
      detail::unregisterTemporaryPath(slot);
      return tracelib::Error(errorText("write", shownName, err));
    }
    // Forgotten only after the rename: a signal in between unlinks a name
    // that no longer exists, never the finished file's old content.
    detail::unregisterTemporaryPath(slot);
    return std::nullopt;
  }
};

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

tracelib::Result<OutputFile> OutputFile::open(const std::string& path,
                                              const WriteOptions& options) {
  auto state = std::make_unique<State>();
  state->shownName = path;
  state->options = options;
  tracelib::Result<std::string> resolved =
      resolveLinks(path, state->old, state->exists, state->descriptor);
  if (!resolved) return resolved.error();
  state->target = std::move(resolved).value();
  if (state->descriptor >= 0) return OutputFile(std::move(state));
  if (!state->exists || (S_ISREG(state->old.st_mode) && state->old.st_nlink == 1)) {
    if (tracelib::Status err = state->startReplacing()) return *err;
  }
  return OutputFile(std::move(state));
}

OutputFile::OutputFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
OutputFile::OutputFile(OutputFile&& other) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept = default;
OutputFile::~OutputFile() = default;

tracelib::Status OutputFile::write(std::string_view bytes) {
  State& s = *state_;
  if (s.committed) return tracelib::Error(errorText("write", s.shownName, EBADF));
  if (s.err == 0) {
    if (s.fd >= 0) {
      s.err = writeAll(s.fd, bytes);
    } else {
      s.pending.append(bytes);
    }
  }
  if (s.err != 0) return tracelib::Error(errorText("write", s.shownName, s.err));
  return std::nullopt;
}

tracelib::Status OutputFile::commit() {
  State& s = *state_;
  if (s.committed) return tracelib::Error(errorText("write", s.shownName, EBADF));
  s.committed = true;
  if (s.fd >= 0) return s.commitReplacement();
  if (s.err != 0) return tracelib::Error(errorText("write", s.shownName, s.err));
  if (s.descriptor >= 0) {
    // Whatever the descriptor leads to (a pipe, a terminal, a file opened by
    // the shell) receives the document where it stands.
    const int err = writeAll(s.descriptor, s.pending);
    std::string().swap(s.pending);
    if (err != 0) return tracelib::Error(errorText("write", s.shownName, err));
    return std::nullopt;
  }
  // Only regular files are overwritten from their start and cut to length;
  // devices and FIFOs are written as they are.
  const bool regular = S_ISREG(s.old.st_mode);
  tracelib::Status status =
      writeThrough(s.target, s.shownName, s.pending, regular, s.options.sync && regular);
  std::string().swap(s.pending);
  return status;
}

tracelib::Status writeFile(const std::string& path, std::string_view bytes,
                           const WriteOptions& options) {
  tracelib::Result<OutputFile> file = OutputFile::open(path, options);
  if (!file) return file.error();
  if (tracelib::Status err = file.value().write(bytes)) return err;
  return file.value().commit();
}

tracelib::Status writeStandardOutput(std::string_view bytes) {
  if (const int err = writeAll(STDOUT_FILENO, bytes); err != 0) {
    return tracelib::Error(std::string("write standard output: ") + std::strerror(err));
  }
  return std::nullopt;
}

}  // namespace platform
