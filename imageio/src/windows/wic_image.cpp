/*
 * Turns a frame from the Windows Imaging Component into a tracelib Image by rewriting its native
 * samples as the raw rows a PNG of matching colour type and depth would store, then letting
 * pngImageFromRaw build it. wicFrameImage drives the path: it checks the pixel count, picks the
 * header with pngFormOf, lets the gate refuse by a peak memory estimate, fetches any palette,
 * copies the pixels, converts them with rawSamples and finally turns the image upright. The checks
 * and the gate run before copyPixels, so a refused image never has its pixels copied.
 */
#include "wic_image.h"

#include <utility>

#include "orientation.h"
#include "size_limit.h"

namespace imageio {

using tracelib::Error;
using tracelib::Image;
using tracelib::Result;

namespace {

// Stores sample i of a raw PNG row: big-endian, packed high bit first.
void putRawSample(uint8_t* row, uint64_t i, int depth, unsigned v) {
  // Depth 16 writes two bytes, high first, and depth 8 writes one; lower depths OR the value into
  // its bit position, so the row must start zeroed. Example: depth 2, i = 5 gives bit 10, so byte
  // 1 with shift 8 - 2 - 2 = 4.
  switch (depth) {
    case 16:
      row[2 * i] = static_cast<uint8_t>(v >> 8);
      row[2 * i + 1] = static_cast<uint8_t>(v);
      break;
    case 8:
      row[i] = static_cast<uint8_t>(v);
      break;
    default: {
      const uint64_t bit = i * static_cast<uint64_t>(depth);
      const int shift = 8 - depth - static_cast<int>(bit % 8);
      row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (v << shift));
    }
  }
}

// A sample of `from` bits as `to` bits. The component widens low depths by
// bit replication and keeps 16 bits whole, so this is exact.
unsigned rescale(unsigned v, int from, int to) {
  // Rounds v * toMax / fromMax to nearest: a 4-bit 5 becomes (5 * 255 + 7) / 15 = 85, and 15
  // becomes 255.
  if (from == to) return v;
  const unsigned fromMax = (1u << from) - 1, toMax = (1u << to) - 1;
  return (v * toMax + fromMax / 2) / fromMax;
}

// What the inks C and K (0: none) leave of the paper's white.
unsigned inkLeft(unsigned c, unsigned k, unsigned max) {
  // Computes (max - c) * (max - k) / max, rounded, in 64 bits: with max 255, no ink gives 255,
  // full K gives 0, and c = 128, k = 0 gives 127.
  return static_cast<unsigned>((uint64_t{max - c} * (max - k) + max / 2) / max);
}

}  // namespace

// The depth is the layout's sample width. CMYK becomes RGB because rawSamples turns inks into RGB,
// one channel becomes grey, and otherwise an alpha position (rgba[3] not negative) chooses RGBA
// over RGB.
std::optional<PngHeader> pngFormOf(const WicLayout& l, uint32_t width, uint32_t height) {
  if (l.indexed) return std::nullopt;
  const uint8_t depth = static_cast<uint8_t>(l.bits);
  if (l.cmyk) return PngHeader{width, height, depth, kPngRgb};
  if (l.channels == 1) return PngHeader{width, height, depth, kPngGray};
  return PngHeader{width, height, depth, l.rgba[3] >= 0 ? kPngRgba : kPngRgb};
}

Result<std::vector<uint8_t>> rawSamples(const WicPixels& px, const PngHeader& header,
                                        std::string_view format) {
  const WicLayout& l = *px.layout;
  const int depth = header.depth;
  std::array<int, 4> wanted{};  // the layout channels giving the file's samples
  int samples = 1;
  // rgba holds the positions of R, G, B and A within a native pixel, negative when absent; each
  // colour type takes the positions its samples need, grey and index reading rgba[0].
  switch (header.colorType) {
    case kPngGray:
    case kPngIndexed:
      wanted = {l.rgba[0]};
      break;
    case kPngGrayAlpha:
      wanted = {l.rgba[0], l.rgba[3]};
      samples = 2;
      break;
    case kPngRgb:
      wanted = {l.rgba[0], l.rgba[1], l.rgba[2]};
      samples = 3;
      break;
    default:
      wanted = l.rgba;
      samples = 4;
      break;
  }
  const bool indexFile = header.colorType == kPngIndexed;
  // Refuses before allocating: every needed position must exist, an index file needs an indexed
  // layout, and CMYK is only written as RGB.
  for (int s = 0; s < samples; ++s) {
    if (wanted[static_cast<size_t>(s)] < 0 || (indexFile && !l.indexed) ||
        (l.cmyk && header.colorType != kPngRgb)) {
      return Error(std::string(format) + ": unexpected pixel form from the system decoder");
    }
  }
  const unsigned max = (1u << l.bits) - 1;
  const size_t rowBytes = static_cast<size_t>(pngRowBytes(header));
  // Zero-filled because putRawSample ORs packed samples of fewer than 8 bits into place.
  std::vector<uint8_t> raw(rowBytes * header.height, 0);
  for (uint32_t y = 0; y < header.height; ++y) {
    const uint8_t* in = px.bytes.data() + size_t{y} * px.stride;
    uint8_t* out = raw.data() + size_t{y} * rowBytes;
    for (uint32_t x = 0; x < header.width; ++x) {
      const uint64_t first = uint64_t{x} * static_cast<uint64_t>(l.channels);
      for (int s = 0; s < samples; ++s) {
        unsigned v = wicSample(in, first + static_cast<uint64_t>(wanted[static_cast<size_t>(s)]),
                               l.bits);
        // For CMYK the chosen channel is an ink and the sample at offset 3 is K; both are taken
        // off white, so c = 0 with k = max gives 0.
        if (l.cmyk) v = inkLeft(v, wicSample(in, first + 3, l.bits), max);
        // Indices (also a grey image with a transparent grey, which the
        // component gives as a palette over the grey values) are kept as they are.
        if (!l.indexed) v = rescale(v, l.bits, depth);
        putRawSample(out, uint64_t{x} * static_cast<uint64_t>(samples) + static_cast<uint64_t>(s),
                     depth, v);
      }
    }
  }
  return raw;
}

Result<Image> wicFrameImage(const WicFrame& frame, std::string_view format, uint64_t maxPixels,
                            const DecodeGate& gate, int orientation) {
  const uint64_t w = frame.width(), h = frame.height();
  if (w * h > maxPixels) return imageTooLarge(format, w, h, maxPixels);
  if (frame.layout() == nullptr) {
    return Error(std::string(format) + ": unsupported pixel form from the system decoder");
  }
  const WicLayout& layout = *frame.layout();
  // Starts as an indexed header at depth 8; a stored form replaces it, while an indexed layout
  // keeps kPngIndexed with its own bit depth.
  PngHeader header{frame.width(), frame.height(), 8, kPngIndexed};
  if (auto stored = pngFormOf(layout, frame.width(), frame.height())) header = *stored;
  else header.depth = static_cast<uint8_t>(layout.bits);
  const tracelib::PixelFormat form = pngDecodedForm(header, false);
  if (gate) {
    const uint64_t imageBytes = w * h * static_cast<uint64_t>(tracelib::bytesPerPixel(form));
    // Turning the image upright holds it twice.
    const uint64_t peak = frame.pixelBytes() + pngRowBytes(header) * h +
                          imageBytes * (orientation == 1 ? 1 : 2);
    // Orientations that swap sides report h by w, so the gate judges the upright size; any refusal
    // it gives becomes the result.
    const bool swap = swapsSides(orientation);
    if (auto refused = gate(DecodeSize{swap ? h : w, swap ? w : h, form, peak})) return *refused;
  }
  PngColors colors;
  if (layout.indexed) {
    auto palette = frame.palette();
    if (!palette) return palette.error();
    colors.palette = std::move(palette.value());
  }
  Result<WicPixels> pixels = frame.copyPixels();
  if (!pixels) return pixels.error();
  Result<std::vector<uint8_t>> raw = rawSamples(pixels.value(), header, format);
  if (!raw) return raw.error();
  pixels.value().bytes = {};
  Result<Image> img = pngImageFromRaw(header, colors, raw.value());
  if (!img) return img.error();
  return applyOrientation(std::move(img.value()), orientation);
}

}  // namespace imageio
