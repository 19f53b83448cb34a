/*
 * Tells whether standard input is a character device, and writes every byte to standard error.
 */
#include "platform/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

bool standardInputIsCharacterDevice() {
  struct stat st {};
  // A failed fstat answers true.
  if (::fstat(STDIN_FILENO, &st) != 0) return true;
  return S_ISCHR(st.st_mode);
}

tracelib::Status writeStandardError(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that accepts nothing reports EIO, since errno need not be set then.
    if (n <= 0) {
      return tracelib::Error(std::string("write standard error: ") +
                             std::strerror(n < 0 ? errno : EIO));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

}  // namespace platform
