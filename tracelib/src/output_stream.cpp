/*
 * Writes a whole buffer to a file descriptor, retrying interrupted and partial writes. It returns
 * an InputOutput error that names name_ when set, or no error once every byte is written.
 */
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "tracelib/render.h"

namespace tracelib {

Status FdOutput::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-length write for a non-empty buffer would loop forever.
    const int err = n < 0 ? errno : (n == 0 ? EIO : 0);
    if (err != 0) {
      const std::string reason = std::generic_category().message(err);
      return Error(Errc::InputOutput,
                   name_.empty() ? "write: " + reason : "write " + name_ + ": " + reason);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

}  // namespace tracelib
