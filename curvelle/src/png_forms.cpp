// From a PNG file's raw samples to the image form the program works on.
#include "png_forms.h"

#include <algorithm>
#include <string>

namespace curvelle {
namespace {

using tracelib::Error;
using tracelib::Image;
using tracelib::NRGBA8;
using tracelib::PixelFormat;
using tracelib::Result;

// Unpacked sample x of a big-endian row of 1-, 2-, 4-, 8- or 16-bit samples.
unsigned sampleAt(const uint8_t* row, uint64_t x, int depth) {
  // Samples of 16 bits are read big-endian from two bytes; 8-bit samples are whole bytes; smaller
  // depths are packed several to a byte, the leftmost pixel in the highest bits.
  switch (depth) {
    case 16:
      return (unsigned{row[2 * x]} << 8) | row[2 * x + 1];
    case 8:
      return row[x];
    default: {
      // Packed: high bits first.
      const uint64_t bit = x * static_cast<uint64_t>(depth);
      // Bit offset of the sample within its byte, counted from the top: for depth 2 and x = 5 the
      // sample starts at bit 10, so it is in byte 1 with shift 8 - 2 - 2 = 4, and the mask 3 keeps
      // bits 5 and 4.
      const int shift = 8 - depth - static_cast<int>(bit % 8);
      return (row[bit / 8] >> shift) & ((1u << depth) - 1);
    }
  }
}

// Writes the high byte first, the same order in which convertRgba reads the components back.
void put16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Stores non-premultiplied 16-bit r, g, b, a as premultiplied RGBA64.
void putPremultiplied(uint8_t* p, unsigned r, unsigned g, unsigned b, unsigned a) {
  // Truncating division: r = 0xffff with a = 0x8000 gives 0x8000, and a = 0 zeroes every channel.
  // Each product is at most 0xfffe0001, so it fits in 32-bit unsigned.
  put16(p, r * a / 0xffff);
  put16(p + 2, g * a / 0xffff);
  put16(p + 4, b * a / 0xffff);
  put16(p + 6, a);
}

// The buffer is held by non-const reference, so even a const Raw lets adopt move it out. After
// adopting, the caller's vector is left moved-from.
struct Raw {
  const PngHeader& ihdr;
  std::vector<uint8_t>& data;
  size_t rowBytes;
  // The product is taken in size_t so that large images do not wrap in 32-bit arithmetic.
  const uint8_t* row(uint32_t y) const { return data.data() + size_t{y} * rowBytes; }
};

// Where the file's samples already have the layout of the stored form, the
// image takes over their buffer instead of copying it.
Image adopt(PixelFormat format, const Raw& raw) {
  Image img;
  img.Format = format;
  img.Bounds = {0, 0, raw.ihdr.width, raw.ihdr.height};
  // The stride is the PNG's packed row length, so adopt is only called for forms whose rows need
  // exactly those bytes.
  img.Stride = raw.rowBytes;
  img.Pix = std::move(raw.data);
  return img;
}

Result<Image> convertIndexed(const Raw& raw, const PngColors& colors) {
  // Copied because colors is const; the image takes ownership of the copy at the end.
  std::vector<NRGBA8> palette = colors.palette;

  // Every pixel must name a palette entry: later stages index the palette.
  const Error outOfRange("png: palette index out of range");
  Image img;
  if (raw.ihdr.depth == 8) {
    // At depth 8 every byte of the buffer is one index with no row padding, so checking the
    // largest byte checks all pixels. The empty case is skipped because max_element would return
    // end().
    if (!raw.data.empty() &&
        *std::max_element(raw.data.begin(), raw.data.end()) >= palette.size()) {
      return outOfRange;
    }
    img = adopt(PixelFormat::Paletted, raw);
  } else {
    // Depths 1, 2 and 4 are unpacked into one index byte per pixel.
    img = Image::make(PixelFormat::Paletted, {0, 0, raw.ihdr.width, raw.ihdr.height});
    for (uint32_t y = 0; y < raw.ihdr.height; ++y) {
      uint8_t* out = img.Pix.data() + size_t{y} * img.Stride;
      for (uint32_t x = 0; x < raw.ihdr.width; ++x) {
        const unsigned idx = sampleAt(raw.row(y), x, raw.ihdr.depth);
        if (idx >= palette.size()) return outOfRange;
        out[x] = static_cast<uint8_t>(idx);
      }
    }
  }
  img.Palette = std::move(palette);
  return img;
}

Result<Image> convertGray(const Raw& raw, const PngColors& colors) {
  const bool hasTrns = colors.hasKey;
  const int depth = raw.ihdr.depth;
  // Largest value at this depth, used to stretch samples to 0..255: at depth 2 a sample of 2
  // becomes 2 * 255 / 3 = 170.
  const unsigned maxSample = (1u << depth) - 1;
  const uint32_t w = raw.ihdr.width, h = raw.ihdr.height;

  // With no transparent key, 8- and 16-bit grey already have the stored layout and keep their
  // bytes.
  if (!hasTrns && depth == 8) return adopt(PixelFormat::Gray, raw);
  if (!hasTrns && depth == 16) return adopt(PixelFormat::Gray16, raw);

  PixelFormat format = PixelFormat::Gray;
  // A key needs an alpha channel: 16-bit keeps full precision in RGBA64, lower depths go to NRGBA.
  // Keyless depths below 8 fall through to stretched Gray.
  if (hasTrns) format = depth == 16 ? PixelFormat::RGBA64 : PixelFormat::NRGBA;
  Image img = Image::make(format, {0, 0, w, h});

  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = raw.row(y);
    uint8_t* out = img.Pix.data() + size_t{y} * img.Stride;
    for (uint32_t x = 0; x < w; ++x) {
      const unsigned v = sampleAt(in, x, depth);
      // The key is compared with the raw sample before any stretching.
      const bool clear = hasTrns && v == colors.keyGray;
      switch (format) {
        case PixelFormat::Gray:
          out[x] = static_cast<uint8_t>(v * 255 / maxSample);
          break;
        case PixelFormat::NRGBA: {
          const auto g = static_cast<uint8_t>(v * 255 / maxSample);
          uint8_t* p = out + 4 * x;
          p[0] = p[1] = p[2] = g;
          p[3] = clear ? 0 : 255;
          break;
        }
        default:
          // Only the 16-bit keyed case lands here; its samples are already 16-bit, so they are
          // stored unstretched and premultiplied, and a keyed pixel becomes all zero.
          putPremultiplied(out + 8 * x, v, v, v, clear ? 0 : 0xffff);
          break;
      }
    }
  }
  return img;
}

Result<Image> convertRgb(const Raw& raw, const PngColors& colors) {
  const bool hasTrns = colors.hasKey;
  const int depth = raw.ihdr.depth;
  const uint32_t w = raw.ihdr.width, h = raw.ihdr.height;

  PixelFormat format = PixelFormat::RGBA64;
  // At depth 8 without a key every pixel is opaque, so RGBA bytes match NRGBA; a key needs the
  // non-premultiplied form.
  if (depth == 8) format = hasTrns ? PixelFormat::NRGBA : PixelFormat::RGBA;
  Image img = Image::make(format, {0, 0, w, h});

  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = raw.row(y);
    uint8_t* out = img.Pix.data() + size_t{y} * img.Stride;
    for (uint32_t x = 0; x < w; ++x) {
      // A pixel's three samples sit at 3x, 3x + 1 and 3x + 2; the index is widened before
      // multiplying.
      const unsigned r = sampleAt(in, 3 * uint64_t{x}, depth);
      const unsigned g = sampleAt(in, 3 * uint64_t{x} + 1, depth);
      const unsigned b = sampleAt(in, 3 * uint64_t{x} + 2, depth);
      const bool clear =
          hasTrns && r == colors.keyRed && g == colors.keyGreen && b == colors.keyBlue;
      if (depth == 8) {
        uint8_t* p = out + 4 * x;
        p[0] = static_cast<uint8_t>(r);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(b);
        p[3] = clear ? 0 : 255;
      } else {
        putPremultiplied(out + 8 * x, r, g, b, clear ? 0 : 0xffff);
      }
    }
  }
  return img;
}

// 8-bit RGBA is already NRGBA; 16-bit RGBA is premultiplied in place.
Result<Image> convertRgba(const Raw& raw) {
  if (raw.ihdr.depth == 8) return adopt(PixelFormat::NRGBA, raw);
  // In place: the four components are all read as arguments before putPremultiplied overwrites the
  // same eight bytes.
  for (size_t i = 0; i + 8 <= raw.data.size(); i += 8) {
    uint8_t* p = raw.data.data() + i;
    const auto at = [p](int k) { return (unsigned{p[2 * k]} << 8) | p[2 * k + 1]; };
    putPremultiplied(p, at(0), at(1), at(2), at(3));
  }
  return adopt(PixelFormat::RGBA64, raw);
}

// Grey with alpha: 8-bit becomes NRGBA with R = G = B, 16-bit is premultiplied.
Result<Image> convertGrayAlpha(const Raw& raw) {
  const int depth = raw.ihdr.depth;
  const uint32_t w = raw.ihdr.width, h = raw.ihdr.height;
  Image img = Image::make(depth == 8 ? PixelFormat::NRGBA : PixelFormat::RGBA64, {0, 0, w, h});

  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = raw.row(y);
    uint8_t* out = img.Pix.data() + size_t{y} * img.Stride;
    for (uint32_t x = 0; x < w; ++x) {
      // The grey sample and its alpha are interleaved at 2x and 2x + 1.
      const unsigned v = sampleAt(in, 2 * uint64_t{x}, depth);
      const unsigned a = sampleAt(in, 2 * uint64_t{x} + 1, depth);
      if (depth == 8) {
        uint8_t* p = out + 4 * x;
        p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
        p[3] = static_cast<uint8_t>(a);
      } else {
        putPremultiplied(out + 8 * x, v, v, v, a);
      }
    }
  }
  return img;
}

}  // namespace

// Gives the same form that pngImageFromRaw produces for this header and key. Grey with alpha, RGBA
// and any other colour type fall to the default case.
PixelFormat pngDecodedForm(const PngHeader& header, bool hasKey) {
  const bool deep = header.depth == 16;
  switch (header.colorType) {
    case kPngIndexed:
      return PixelFormat::Paletted;
    case kPngGray:
      if (hasKey) return deep ? PixelFormat::RGBA64 : PixelFormat::NRGBA;
      return deep ? PixelFormat::Gray16 : PixelFormat::Gray;
    case kPngRgb:
      if (deep) return PixelFormat::RGBA64;
      return hasKey ? PixelFormat::NRGBA : PixelFormat::RGBA;
    default:
      return deep ? PixelFormat::RGBA64 : PixelFormat::NRGBA;
  }
}

// Indexed and grey have one channel. Example: width 3 at 1 bit gives (3 + 7) / 8 = 1 byte, and
// width 10 RGB at 16 bits gives 480 bits, which is 60 bytes.
uint64_t pngRowBytes(const PngHeader& header) {
  int channels = 1;
  switch (header.colorType) {
    case kPngRgb:
      channels = 3;
      break;
    case kPngGrayAlpha:
      channels = 2;
      break;
    case kPngRgba:
      channels = 4;
      break;
    default:
      break;
  }
  return (uint64_t{header.width} * static_cast<uint64_t>(channels) * header.depth + 7) / 8;
}

Result<Image> pngImageFromRaw(const PngHeader& header, const PngColors& colors,
                              std::vector<uint8_t>& data) {
  // The row length decides where each row starts for every converter.
  const Raw raw{header, data, static_cast<size_t>(pngRowBytes(header))};
  switch (header.colorType) {
    case kPngIndexed:
      return convertIndexed(raw, colors);
    case kPngGray:
      return convertGray(raw, colors);
    case kPngRgb:
      return convertRgb(raw, colors);
    case kPngGrayAlpha:
      return convertGrayAlpha(raw);
    case kPngRgba:
      return convertRgba(raw);
    default:
      // Colour types other than the five handled above are rejected.
      return Error("png: unsupported colour type " + std::to_string(header.colorType));
  }
}

}  // namespace curvelle
