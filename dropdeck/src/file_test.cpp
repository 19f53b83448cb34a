#include "file_test.h"

#include <algorithm>
#include <array>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace dropdeck {

namespace {

constexpr std::array<uint8_t, 2> kBmpSignature = {0x42, 0x4D};
constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

template <size_t N>
bool startsWith(std::span<const uint8_t> head, const std::array<uint8_t, N>& sig) {
  return head.size() >= N && std::equal(sig.begin(), sig.end(), head.begin());
}

}  // namespace

bool headerAccepted(std::span<const uint8_t> head) {
  if (head.size() >= 30 && startsWith(head, kBmpSignature)) {
    unsigned bitsPerPixel = head[28] | (unsigned{head[29]} << 8);
    return bitsPerPixel <= 8;
  }
  if (head.size() >= 26 && startsWith(head, kPngSignature)) {
    uint8_t bitDepth = head[24];
    uint8_t colourType = head[25];
    return colourType == 3 || (colourType == 0 && bitDepth <= 8);
  }
  return false;
}

#ifndef _WIN32
bool fileTest(const std::filesystem::path& path) {
  // O_NONBLOCK: a dropped FIFO must not block the window while opening.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<uint8_t, kHeaderBytes> head{};
  size_t n = 0;
  struct stat st {};
  bool readable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  while (readable && n < head.size()) {
    ssize_t got = ::read(fd, head.data() + n, head.size() - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readable = false;
    if (got <= 0) break;
    n += static_cast<size_t>(got);
  }
  ::close(fd);
  return readable && n > 0 && headerAccepted(std::span(head.data(), n));
}
#else
bool fileTest(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::array<char, kHeaderBytes> buf{};
  in.read(buf.data(), buf.size());
  if (in.bad()) return false;
  auto n = static_cast<size_t>(in.gcount());
  std::array<uint8_t, kHeaderBytes> head{};
  std::copy_n(buf.begin(), n, head.begin());
  return n > 0 && headerAccepted(std::span(head.data(), n));
}
#endif

}  // namespace dropdeck
