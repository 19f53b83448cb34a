/*
 * Read and write loops on raw descriptors that retry interrupted calls, plus the one text form for
 * system errors.
 */
#include "io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace curvelle {

std::string systemErrorText(const std::string& op, const std::string& name, int err) {
  return op + " " + name + ": " + std::strerror(err);
}

tracelib::Result<std::vector<uint8_t>> readAll(int fd, const std::string& name) {
  std::vector<uint8_t> bytes;
  size_t used = 0;
  while (true) {
    // Keeps at least 64 KiB free, growing to used + max(64 KiB, used): at used = 200000 the buffer
    // becomes 400000 bytes.
    if (bytes.size() - used < 65536) bytes.resize(used + std::max<size_t>(65536, used));
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tracelib::Error(systemErrorText("read", name, errno));
    }
    // A zero read is end of input; the spare capacity is trimmed off below.
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write drops the bytes written and loops for the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace curvelle
