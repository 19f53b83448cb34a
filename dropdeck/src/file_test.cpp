/*
 * Decides from a file's first bytes whether it is traced. fileRefusal reads up to kHeaderBytes
 * through the platform reader, turns read failures and empty files into reasons, and passes the
 * bytes to headerRefusal. headerRefusal recognises the BMP and PNG signatures and checks the
 * colour depth. An empty string means the file is accepted; any other string is the reason shown
 * on the label.
 */
#include "file_test.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/file_start.h"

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
  // A head with the BMP signature but fewer than 30 bytes lacks the bits-per-pixel field at
  // offsets 28 and 29.
  if (startsWith(head, kBmpSignature) && head.size() < 30 && !startsWith(head, kPngSignature)) {
    return "too short for a BMP image";
  }
  if (head.size() >= 30 && startsWith(head, kBmpSignature)) {
    // Little-endian 16-bit value: the bytes 0x18, 0x00 give 24, which is refused as "24-bit BMP".
    unsigned bitsPerPixel = head[28] | (unsigned{head[29]} << 8);
    if (bitsPerPixel <= 8) return {};
    return std::to_string(bitsPerPixel) + "-bit BMP: more than 256 colours";
  }
  // In PNG the IHDR chunk follows the 8-byte signature, which puts its bit depth at offset 24 and
  // its colour type at offset 25.
  if (head.size() >= 26 && startsWith(head, kPngSignature)) {
    uint8_t bitDepth = head[24];
    uint8_t colourType = head[25];
    // Colour type 3 is indexed and 0 is grey; a 16-bit grey PNG is refused.
    if (colourType == 3 || (colourType == 0 && bitDepth <= 8)) return {};
    switch (colourType) {
      case 0:
        return std::to_string(bitDepth) + "-bit grey PNG: more than 256 greys";
      case 2:
        return "RGB PNG: more than 256 colours";
      case 4:
        return "grey PNG with alpha: more than 256 colours";
      case 6:
        return "RGBA PNG: more than 256 colours";
      default:
        return "PNG of unknown colour type " + std::to_string(colourType);
    }
  }
  // Also reached by a PNG signature with fewer than 26 bytes.
  return "not a BMP or PNG image";
}

std::string fileRefusal(const std::filesystem::path& path) {
  const platform::FileStart start = platform::readFileStart(path, kHeaderBytes);
  // The platform's own reason for an unreadable or non-regular file comes before the empty check.
  if (!start.refusal.empty()) return start.refusal;
  if (start.bytes.empty()) return "empty file";
  return headerRefusal(start.bytes);
}

}  // namespace dropdeck
