#include "file_test.h"

#include <algorithm>
#include <array>
#include <string>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

std::string headerRefusal(std::span<const uint8_t> head) {
  if (startsWith(head, kBmpSignature) && head.size() < 30 && !startsWith(head, kPngSignature)) {
    return "too short for a BMP image";
  }
  if (head.size() >= 30 && startsWith(head, kBmpSignature)) {
    unsigned bitsPerPixel = head[28] | (unsigned{head[29]} << 8);
    if (bitsPerPixel <= 8) return {};
    return std::to_string(bitsPerPixel) + "-bit BMP: more than 256 colours";
  }
  if (head.size() >= 26 && startsWith(head, kPngSignature)) {
    uint8_t bitDepth = head[24];
    uint8_t colourType = head[25];
    if (colourType == 3 || (colourType == 0 && bitDepth <= 8)) return {};
    switch (colourType) {
      case 0: return std::to_string(bitDepth) + "-bit grey PNG: more than 256 greys";
      case 2: return "RGB PNG: more than 256 colours";
      case 4: return "grey PNG with alpha: more than 256 colours";
      case 6: return "RGBA PNG: more than 256 colours";
      default: return "PNG of unknown colour type " + std::to_string(colourType);
    }
  }
  return "not a BMP or PNG image";
}

#ifndef _WIN32
std::string fileRefusal(const std::filesystem::path& path) {
  // O_NONBLOCK: a dropped FIFO must not block the window while opening.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
  std::array<uint8_t, kHeaderBytes> head{};
  size_t n = 0;
  struct stat st {};
  std::string refusal;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) refusal = "not a file";
  while (refusal.empty() && n < head.size()) {
    ssize_t got = ::read(fd, head.data() + n, head.size() - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) refusal = std::string("cannot be read: ") + std::strerror(errno);
    if (got <= 0) break;
    n += static_cast<size_t>(got);
  }
  ::close(fd);
  if (!refusal.empty()) return refusal;
  if (n == 0) return "empty file";
  return headerRefusal(std::span(head.data(), n));
}
#else
std::string fileRefusal(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return "not a file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be read";
  std::array<char, kHeaderBytes> buf{};
  in.read(buf.data(), buf.size());
  if (in.bad()) return "cannot be read";
  auto n = static_cast<size_t>(in.gcount());
  std::array<uint8_t, kHeaderBytes> head{};
  std::copy_n(buf.begin(), n, head.begin());
  if (n == 0) return "empty file";
  return headerRefusal(std::span(head.data(), n));
}
#endif

}  // namespace dropdeck
