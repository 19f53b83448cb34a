/*
 * Reads up to max bytes from the start of a regular file; anything else, or a failed open or read,
 * gives a refusal and no bytes.
 */
#include "platform/file_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

FileStart readFileStart(const std::filesystem::path& path, size_t max) {
  FileStart start;
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    start.refusal = std::string("cannot be read: ") + std::strerror(errno);
    return start;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) start.refusal = "not a file";
  start.bytes.resize(max);
  size_t n = 0;
  // Loops because read may return fewer bytes than asked; 0 means the file ended.
  while (start.refusal.empty() && n < max) {
    ssize_t got = ::read(fd, start.bytes.data() + n, max - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) start.refusal = std::string("cannot be read: ") + std::strerror(errno);
    if (got <= 0) break;
    n += static_cast<size_t>(got);
  }
  ::close(fd);
  // Bytes already read are dropped once a refusal is set.
  start.bytes.resize(start.refusal.empty() ? n : 0);
  return start;
}

}  // namespace platform
