/*
 * Reads at most max bytes from the start of a regular file, giving either those bytes or a refusal
 * reason with no bytes.
 */
#include "platform/file_start.h"

#include <fstream>
#include <system_error>

namespace platform {

FileStart readFileStart(const std::filesystem::path& path, size_t max) {
  FileStart start;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    start.refusal = "not a file";
    return start;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    start.refusal = "cannot be read";
    return start;
  }
  start.bytes.resize(max);
  in.read(reinterpret_cast<char*>(start.bytes.data()), static_cast<std::streamsize>(max));
  if (in.bad()) {
    start.refusal = "cannot be read";
    start.bytes.clear();
    return start;
  }
  // A short file only sets eofbit and failbit, so gcount trims the buffer: max 4096 on a 100-byte
  // file keeps 100 bytes.
  start.bytes.resize(static_cast<size_t>(in.gcount()));
  return start;
}

}  // namespace platform
