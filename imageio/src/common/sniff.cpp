// Format dispatch by the first bytes of the content.
#include <algorithm>
#include <array>

#include "imageio/decode.h"

namespace imageio {
namespace {

// isPng checks the length before comparing, so std::equal never reads past the end of a span
// shorter than the eight signature bytes.
constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool isPng(std::span<const uint8_t> b) {
  return b.size() >= kPngSignature.size() &&
         std::equal(kPngSignature.begin(), kPngSignature.end(), b.begin());
}

// "BM", four bytes of any value, then four zero bytes.
bool isBmp(std::span<const uint8_t> b) {
  // The length check of 10 makes indices 0 to 9 valid. Bytes 2 to 5 are not looked at.
  return b.size() >= 10 && b[0] == 'B' && b[1] == 'M' &&
         std::all_of(b.begin() + 6, b.begin() + 10, [](uint8_t c) { return c == 0; });
}

bool isJpeg(std::span<const uint8_t> b) {
  // All three leading bytes must match, so a span of fewer than three bytes is never taken for
  // JPEG.
  return b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
}

bool isGif(std::span<const uint8_t> b) {
  // Comparing against a string literal over six bytes leaves out its terminating NUL, so only the
  // six visible characters must match.
  return b.size() >= 6 && (std::equal(b.begin(), b.begin() + 6, "GIF87a") ||
                           std::equal(b.begin(), b.begin() + 6, "GIF89a"));
}

// Little-endian "II*\0" or big-endian "MM\0*"; BigTIFF has 43 for 42.
bool isTiff(std::span<const uint8_t> b) {
  // Both tests index up to b[3], which this length check makes valid.
  if (b.size() < 4) return false;
  const bool le = b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0;
  const bool be = b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43);
  return le || be;
}

// "RIFF", the chunk size, "WEBP".
bool isWebp(std::span<const uint8_t> b) {
  // Bytes 4 to 7, the chunk size, are skipped, so any size value passes.
  return b.size() >= 12 && std::equal(b.begin(), b.begin() + 4, "RIFF") &&
         std::equal(b.begin() + 8, b.begin() + 12, "WEBP");
}

}  // namespace

bool isTiffSignature(std::span<const uint8_t> firstBytes) { return isTiff(firstBytes); }
bool isWebpSignature(std::span<const uint8_t> firstBytes) { return isWebp(firstBytes); }

bool isPngSignature(std::span<const uint8_t> firstBytes) { return isPng(firstBytes); }

// These are the same tests decodeImage dispatches on, so true here means decodeImage hands the
// bytes to some decoder rather than refusing them as unknown.
bool isKnownFormat(std::span<const uint8_t> firstBytes) {
  return isPng(firstBytes) || isBmp(firstBytes) || isJpeg(firstBytes) || isGif(firstBytes) ||
         isTiff(firstBytes) || isWebp(firstBytes) ||
         isPnmSignature(firstBytes);
}

tracelib::Result<tracelib::Image> decodeImage(std::span<const uint8_t> bytes, uint64_t maxPixels,
                                              const DecodeGate& gate) {
  // The first matching test wins. The signatures tested here begin with different first bytes, so
  // their order changes nothing among them.
  if (isPng(bytes)) return decodePng(bytes, maxPixels, gate);
  if (isBmp(bytes)) return decodeBmp(bytes, maxPixels, gate);
  if (isJpeg(bytes)) return decodeJpeg(bytes, maxPixels, gate);
  if (isGif(bytes)) return decodeGif(bytes, maxPixels, gate);
  if (isTiff(bytes)) return decodeTiff(bytes, maxPixels, gate);
  if (isWebp(bytes)) return decodeWebp(bytes, maxPixels, gate);
  if (isPnmSignature(bytes)) return decodePnm(bytes, maxPixels, gate);
  return tracelib::Error("image: unknown format");
}

}  // namespace imageio
