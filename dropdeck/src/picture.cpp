/*
 * Decodes the embedded drop-zone BMP and turns whatever pixel layout the decoder returns into
 * plain 8-bit RGBA rows. dropZonePicture passes the embedded bytes to decodePicture, which decodes
 * them and hands the image to toRgba. toRgba first checks with wellFormed that the buffer covers
 * every row, then converts each pixel by its format, using the unpremultiply and big-endian
 * helpers. Every failure, an allocation failure included, ends as an empty optional.
 */
#include "picture.h"

#include <new>

#include "embedded/dd_bmp.h"
#include "imageio/decode.h"

namespace dropdeck {

namespace {

// Undoes premultiplied alpha with rounding: c=64, a=128 gives (16320+64)/128 = 128. A fully
// transparent pixel becomes black.
uint8_t unpremultiply(unsigned c, unsigned a) {
  return a == 0 ? 0 : static_cast<uint8_t>((c * 255 + a / 2) / a);
}

// Reads two bytes with the first one most significant.
unsigned be16(const uint8_t* p) { return (unsigned{p[0]} << 8) | p[1]; }

uint8_t unpremultiply16(unsigned c, unsigned a) {
  // Works in 16 bits and then keeps the high byte: c=0x8000, a=0xFFFF gives 32768, and shifting
  // that right by 8 gives 128.
  return a == 0 ? 0 : static_cast<uint8_t>(((c * 65535ull + a / 2) / a) >> 8);
}

// Bytes per pixel for each format; wellFormed uses this to work out how long a row is.
int pixelSize(tracelib::PixelFormat format) {
  switch (format) {
    case tracelib::PixelFormat::Gray:
    case tracelib::PixelFormat::Paletted:
      return 1;
    case tracelib::PixelFormat::Gray16:
      return 2;
    case tracelib::PixelFormat::NRGBA:
    case tracelib::PixelFormat::RGBA:
      return 4;
    case tracelib::PixelFormat::RGBA64:
      return 8;
  }
  return 8;
}

// The pixel buffer really holds every row the bounds promise.
bool wellFormed(const tracelib::Image& image) {
  int64_t w = image.Bounds.width(), h = image.Bounds.height();
  // Sides above 32768 are refused, so the int casts in toRgba keep their values.
  if (w <= 0 || h <= 0 || w > 1 << 15 || h > 1 << 15) return false;
  size_t rowBytes = static_cast<size_t>(w) * pixelSize(image.Format);
  // The last row needs only its pixel bytes, not a full stride: w=10 in RGBA gives 40-byte rows,
  // so with stride 48 and h=3 the buffer needs 2*48+40 = 136 bytes.
  return image.Stride >= rowBytes &&
         image.Pix.size() >= (static_cast<size_t>(h) - 1) * image.Stride + rowBytes;
}

}  // namespace

std::optional<RgbaPicture> toRgba(const tracelib::Image& image) {
  using tracelib::PixelFormat;
  if (!wellFormed(image)) return std::nullopt;
  RgbaPicture pic;
  pic.Width = static_cast<int>(image.Bounds.width());
  pic.Height = static_cast<int>(image.Bounds.height());
  // Output rows are packed with no padding, so Pixels holds exactly Width*Height*4 bytes.
  pic.Pixels.resize(static_cast<size_t>(pic.Width) * pic.Height * 4);
  uint8_t* out = pic.Pixels.data();
  for (int y = 0; y < pic.Height; ++y) {
    const uint8_t* row = image.Pix.data() + static_cast<size_t>(y) * image.Stride;
    for (int x = 0; x < pic.Width; ++x, out += 4) {
      unsigned r = 0, g = 0, b = 0, a = 255;
      switch (image.Format) {
        case PixelFormat::Gray:
          r = g = b = row[x];
          break;
        case PixelFormat::Gray16:
          // Only the first byte of each two-byte sample is kept.
          r = g = b = row[2 * x];
          break;
        case PixelFormat::Paletted:
          if (row[x] < image.Palette.size()) {
            const tracelib::NRGBA8& c = image.Palette[row[x]];
            r = c.R, g = c.G, b = c.B, a = c.A;
          } else {
            a = 0;  // an index past the palette shows nothing
          }
          break;
        case PixelFormat::NRGBA:
          r = row[4 * x], g = row[4 * x + 1], b = row[4 * x + 2], a = row[4 * x + 3];
          break;
        case PixelFormat::RGBA:
          a = row[4 * x + 3];
          r = unpremultiply(row[4 * x], a);
          g = unpremultiply(row[4 * x + 1], a);
          b = unpremultiply(row[4 * x + 2], a);
          break;
        case PixelFormat::RGBA64: {
          const uint8_t* p = row + 8 * x;
          unsigned a16 = be16(p + 6);
          r = unpremultiply16(be16(p), a16);
          g = unpremultiply16(be16(p + 2), a16);
          b = unpremultiply16(be16(p + 4), a16);
          // Alpha keeps only its high byte.
          a = a16 >> 8;
          break;
        }
      }
      out[0] = static_cast<uint8_t>(r);
      out[1] = static_cast<uint8_t>(g);
      out[2] = static_cast<uint8_t>(b);
      out[3] = static_cast<uint8_t>(a);
    }
  }
  return pic;
}

std::optional<RgbaPicture> decodePicture(std::span<const uint8_t> bmp) {
  try {
    auto decoded = imageio::decodeBmp(bmp);
    if (!decoded.ok()) return std::nullopt;
    return toRgba(decoded.value());
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<RgbaPicture> dropZonePicture() {
  std::string_view bytes = embedded::dd_bmp();
  // Reads the embedded string's bytes as unsigned, through a span over the same memory.
  return decodePicture({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace dropdeck
