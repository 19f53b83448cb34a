// BMP decoding: core and info headers (versions 3 to 5), 1/4/8 bits per pixel
// with a palette (also RLE8 and RLE4), 16/24/32 bits with or without bit
// fields, bottom-up and top-down rows.
//
// Palette images stay palette indices plus palette; colour images become
// 8-bit RGBA (opaque) or, with an alpha channel, non-premultiplied 8-bit RGBA;
// bit fields wider than 8 bits become premultiplied 16-bit RGBA.
// Every offset and size read from the file is checked against the file's
// length before it is used, and size products are computed in 64 bits after
// the pixel count has been limited.
#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "imageio/decode.h"
#include "size_limit.h"

namespace imageio {
namespace {

using tracelib::Error;
using tracelib::Image;
using tracelib::NRGBA8;
using tracelib::PixelFormat;
using tracelib::Result;

constexpr uint64_t kFileHeaderSize = 14;
constexpr uint64_t kCoreHeaderSize = 12;
constexpr uint64_t kInfoHeaderSize = 40;

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

// Little-endian reads; callers check the range with has() first.
class Bytes {
 public:
  explicit Bytes(std::span<const uint8_t> b) : b_(b) {}
  uint64_t size() const { return b_.size(); }
  bool has(uint64_t off, uint64_t len) const { return off <= b_.size() && len <= b_.size() - off; }
  uint8_t u8(uint64_t off) const { return b_[off]; }
  uint16_t u16(uint64_t off) const { return static_cast<uint16_t>(b_[off] | (b_[off + 1] << 8)); }
  uint32_t u32(uint64_t off) const { return uint32_t{u16(off)} | (uint32_t{u16(off + 2)} << 16); }
  int32_t i32(uint64_t off) const { return static_cast<int32_t>(u32(off)); }
  const uint8_t* at(uint64_t off) const { return b_.data() + off; }

 private:
  std::span<const uint8_t> b_;
};

struct Header {
  uint64_t headerSize = 0;
  int64_t width = 0;
  int64_t height = 0;  // always positive; topDown says the row order
  bool topDown = false;
  unsigned planes = 0;
  unsigned bpp = 0;
  uint32_t compression = kRgb;
  uint32_t masks[4] = {0, 0, 0, 0};  // R, G, B, A; only for bit fields
  uint64_t paletteOffset = 0;
  uint64_t paletteEntrySize = 4;
  uint64_t paletteCount = 0;  // declared entries, at most 2^bpp
  uint64_t dataOffset = 0;
};

std::string dims(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

Result<Header> readHeader(const Bytes& f) {
  Header hd;
  if (!f.has(0, kFileHeaderSize + 4)) return Error("bmp: file truncated in the header");
  if (f.u8(0) != 'B' || f.u8(1) != 'M' || f.u32(6) != 0) return Error("bmp: not a BMP file");
  hd.dataOffset = f.u32(10);
  hd.headerSize = f.u32(kFileHeaderSize);
  const uint64_t hs = hd.headerSize;
  if (hs != kCoreHeaderSize && hs != kInfoHeaderSize && hs != 52 && hs != 56 && hs != 108 &&
      hs != 124) {
    return Error("bmp: unsupported header size " + std::to_string(hs));
  }
  if (!f.has(kFileHeaderSize, hs)) return Error("bmp: file truncated in the header");

  const uint64_t h = kFileHeaderSize;
  uint64_t declaredColors = 0;
  if (hs == kCoreHeaderSize) {
    hd.width = f.u16(h + 4);
    hd.height = f.u16(h + 6);
    hd.planes = f.u16(h + 8);
    hd.bpp = f.u16(h + 10);
    hd.paletteEntrySize = 3;
  } else {
    hd.width = f.i32(h + 4);
    hd.height = f.i32(h + 8);
    hd.planes = f.u16(h + 12);
    hd.bpp = f.u16(h + 14);
    hd.compression = f.u32(h + 16);
    declaredColors = f.u32(h + 32);
    if (hd.height < 0) {
      hd.topDown = true;
      hd.height = -hd.height;  // int64: no overflow for INT32_MIN
    }
  }
  hd.paletteOffset = h + hs;

  if (hd.compression == kBitFields || hd.compression == kAlphaBitFields) {
    const uint64_t maskOffset = h + kInfoHeaderSize;
    uint64_t count = 0;
    if (hs == kInfoHeaderSize) {
      // A version 3 header is followed by the masks, then the palette.
      count = hd.compression == kAlphaBitFields ? 4 : 3;
      if (!f.has(maskOffset, 4 * count)) return Error("bmp: file truncated in the bit fields");
      hd.paletteOffset += 4 * count;
    } else {
      // Later headers hold the masks themselves; the alpha mask from 56 bytes on.
      count = hs >= 56 ? 4 : 3;
    }
    for (uint64_t i = 0; i < count; ++i) hd.masks[i] = f.u32(maskOffset + 4 * i);
  }

  if (hd.bpp <= 8 && hd.bpp > 0) {
    const uint64_t full = uint64_t{1} << hd.bpp;
    hd.paletteCount = declaredColors == 0 || declaredColors > full ? full : declaredColors;
  }
  return hd;
}

// A mask must be one run of set bits inside the pixel's bits.
bool validMask(uint32_t mask, unsigned bpp) {
  if (bpp == 16 && mask > 0xffff) return false;
  const uint32_t run = mask >> std::countr_zero(mask | 0x80000000u);
  return (run & (run + 1)) == 0;
}

tracelib::Status validate(const Header& hd, const Bytes& f, uint64_t maxPixels) {
  if (hd.planes != 1) return Error("bmp: invalid plane count " + std::to_string(hd.planes));
  if (hd.width <= 0 || hd.height == 0) {
    return Error("bmp: invalid dimensions " + dims(hd.width, hd.height));
  }
  // Both factors are below 2^32: the product fits.
  if (static_cast<uint64_t>(hd.width) * static_cast<uint64_t>(hd.height) > maxPixels) {
    return imageTooLarge("bmp", hd.width, hd.height, maxPixels);
  }

  const unsigned b = hd.bpp;
  bool supported = false;
  switch (hd.compression) {
    case kRgb:
      supported = hd.headerSize == kCoreHeaderSize
                      ? (b == 1 || b == 4 || b == 8 || b == 24)
                      : (b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32);
      break;
    case kRle8:
      supported = b == 8;
      break;
    case kRle4:
      supported = b == 4;
      break;
    case kBitFields:
    case kAlphaBitFields:
      supported = b == 16 || b == 32;
      break;
    default:
      return Error("bmp: unsupported compression " + std::to_string(hd.compression));
  }
  if (!supported) {
    return Error("bmp: unsupported " + std::to_string(b) + " bits per pixel with compression " +
                 std::to_string(hd.compression));
  }
  if ((hd.compression == kRle8 || hd.compression == kRle4) && hd.topDown) {
    return Error("bmp: compressed image stored top-down");
  }
  if (hd.compression == kBitFields || hd.compression == kAlphaBitFields) {
    for (uint32_t m : hd.masks) {
      if (!validMask(m, b)) return Error("bmp: invalid bit field mask");
    }
    if ((hd.masks[0] | hd.masks[1] | hd.masks[2]) == 0) return Error("bmp: empty bit field masks");
  }

  if (hd.dataOffset < hd.paletteOffset) {
    return Error("bmp: pixel data offset " + std::to_string(hd.dataOffset) +
                 " lies inside the headers");
  }
  if (hd.dataOffset > f.size()) return Error("bmp: file truncated before the pixel data");
  return std::nullopt;
}

// The palette lies between the headers and the pixel data; entries that do
// not fit there are not part of it.
Result<std::vector<NRGBA8>> readPalette(const Header& hd, const Bytes& f) {
  const uint64_t room = (hd.dataOffset - hd.paletteOffset) / hd.paletteEntrySize;
  const uint64_t count = std::min(hd.paletteCount, room);
  if (count == 0) return Error("bmp: palette missing");
  std::vector<NRGBA8> palette(count);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = hd.paletteOffset + i * hd.paletteEntrySize;
    palette[i] = NRGBA8{f.u8(at + 2), f.u8(at + 1), f.u8(at), 255};  // stored B, G, R
  }
  return palette;
}

// Image row of the file's row i.
int64_t imageRow(const Header& hd, int64_t i) { return hd.topDown ? i : hd.height - 1 - i; }

tracelib::Status checkIndices(const Image& img) {
  for (uint8_t idx : img.Pix) {
    if (idx >= img.Palette.size()) return Error("bmp: palette index out of range");
  }
  return std::nullopt;
}

Result<Image> decodeIndexed(const Header& hd, const Bytes& f, std::vector<NRGBA8> palette,
                            uint64_t stride) {
  Image img = Image::make(PixelFormat::Paletted, {0, 0, hd.width, hd.height});
  img.Palette = std::move(palette);
  const unsigned bpp = hd.bpp;
  const unsigned mask = (1u << bpp) - 1;
  for (int64_t i = 0; i < hd.height; ++i) {
    const uint8_t* in = f.at(hd.dataOffset + static_cast<uint64_t>(i) * stride);
    uint8_t* out = img.Pix.data() + static_cast<size_t>(imageRow(hd, i)) * img.Stride;
    for (uint64_t x = 0; x < static_cast<uint64_t>(hd.width); ++x) {
      const uint64_t bit = x * bpp;
      out[x] = static_cast<uint8_t>((in[bit / 8] >> (8 - bpp - bit % 8)) & mask);
    }
  }
  if (auto err = checkIndices(img)) return *err;
  return img;
}

// The masks in effect: the file's bit fields, or the fixed layout without them
// (5-5-5 for 16 bits, 8-8-8 for 24 and 32; no alpha).
void effectiveMasks(const Header& hd, uint32_t masks[4]) {
  if (hd.compression == kRgb) {
    if (hd.bpp == 16) {
      masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f, masks[3] = 0;
    } else {
      masks[0] = 0xff0000, masks[1] = 0x00ff00, masks[2] = 0x0000ff, masks[3] = 0;
    }
    return;
  }
  for (int i = 0; i < 4; ++i) masks[i] = hd.masks[i];
}

// Fields wider than 8 bits keep 16-bit precision, so thresholds see the
// values the file holds rather than values rounded to 8 bits first.
bool wideFields(const Header& hd) {
  uint32_t masks[4];
  effectiveMasks(hd, masks);
  return std::any_of(masks, masks + 4, [](uint32_t m) { return std::popcount(m) > 8; });
}

// One colour channel of a bit-field pixel, scaled with rounding to the full
// range of 8 or 16 bits: (v * top + max / 2) / max.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;

  explicit Channel(uint32_t m) : mask(m) {
    if (m != 0) {
      shift = std::countr_zero(m);
      max = (uint64_t{1} << std::popcount(m)) - 1;
    }
  }
  unsigned scaled(uint32_t v, uint64_t top, unsigned absent) const {
    if (max == 0) return absent;
    return static_cast<unsigned>((((v & mask) >> shift) * top + max / 2) / max);
  }
};

void put16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

Result<Image> decodeDirect(const Header& hd, const Bytes& f, uint64_t stride) {
  uint32_t masks[4];
  effectiveMasks(hd, masks);
  const Channel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
  const bool hasAlpha = masks[3] != 0;
  const bool wide = wideFields(hd);
  PixelFormat format = hasAlpha ? PixelFormat::NRGBA : PixelFormat::RGBA;
  if (wide) format = PixelFormat::RGBA64;
  Image img = Image::make(format, {0, 0, hd.width, hd.height});
  const uint64_t bytes = hd.bpp / 8;
  // Many writers leave the alpha bits zero: an alpha channel that is zero
  // everywhere means an opaque image, not an invisible one.
  bool anyAlpha = !hasAlpha;
  for (int64_t i = 0; i < hd.height && !anyAlpha; ++i) {
    const uint8_t* in = f.at(hd.dataOffset + static_cast<uint64_t>(i) * stride);
    for (uint64_t x = 0; x < static_cast<uint64_t>(hd.width) && !anyAlpha; ++x) {
      uint32_t v = 0;
      for (uint64_t k = 0; k < bytes; ++k) v |= uint32_t{in[x * bytes + k]} << (8 * k);
      anyAlpha = (v & masks[3]) != 0;
    }
  }
  if (!anyAlpha && !wide) img.Format = PixelFormat::RGBA;
  for (int64_t i = 0; i < hd.height; ++i) {
    const uint8_t* in = f.at(hd.dataOffset + static_cast<uint64_t>(i) * stride);
    uint8_t* out = img.Pix.data() + static_cast<size_t>(imageRow(hd, i)) * img.Stride;
    for (uint64_t x = 0; x < static_cast<uint64_t>(hd.width); ++x) {
      const uint8_t* p = in + x * bytes;
      uint32_t v = 0;
      for (uint64_t k = 0; k < bytes; ++k) v |= uint32_t{p[k]} << (8 * k);
      if (wide) {
        // Premultiplied 16-bit, as every RGBA64 image is stored.
        const unsigned alpha = anyAlpha ? a.scaled(v, 0xffff, 0xffff) : 0xffff;
        uint8_t* q = out + 8 * x;
        put16(q, r.scaled(v, 0xffff, 0) * alpha / 0xffff);
        put16(q + 2, g.scaled(v, 0xffff, 0) * alpha / 0xffff);
        put16(q + 4, b.scaled(v, 0xffff, 0) * alpha / 0xffff);
        put16(q + 6, alpha);
      } else {
        uint8_t* q = out + 4 * x;
        q[0] = static_cast<uint8_t>(r.scaled(v, 255, 0));
        q[1] = static_cast<uint8_t>(g.scaled(v, 255, 0));
        q[2] = static_cast<uint8_t>(b.scaled(v, 255, 0));
        q[3] = static_cast<uint8_t>(anyAlpha ? a.scaled(v, 255, 255) : 255);
      }
    }
  }
  return img;
}

// Run-length encoded 8- or 4-bit pixels. Pixels the stream skips (by a delta
// or an early end of line or bitmap) are transparent: they get an extra
// transparent palette entry when the palette has room, else entry 0.
Result<Image> decodeRle(const Header& hd, const Bytes& f, std::vector<NRGBA8> palette) {
  const size_t colors = palette.size();
  uint8_t skipped = 0;
  if (colors < 256) {
    skipped = static_cast<uint8_t>(colors);
    palette.push_back(NRGBA8{0, 0, 0, 0});
  }
  Image img = Image::make(PixelFormat::Paletted, {0, 0, hd.width, hd.height});
  std::fill(img.Pix.begin(), img.Pix.end(), skipped);
  img.Palette = std::move(palette);

  const bool four = hd.compression == kRle4;
  const auto w = static_cast<uint64_t>(hd.width);
  const auto h = static_cast<uint64_t>(hd.height);
  uint64_t x = 0, y = 0;  // y counts file rows from the bottom
  bool badIndex = false;
  auto put = [&](uint8_t idx) {
    if (x < w && y < h) {
      badIndex = badIndex || idx >= colors;
      img.Pix[(h - 1 - y) * img.Stride + x] = idx;
    }
    ++x;
  };

  uint64_t p = hd.dataOffset;
  // Every step consumes at least two bytes, so the loop ends with the file.
  while (y < h) {
    if (!f.has(p, 2)) return Error("bmp: file truncated in the compressed pixel data");
    const uint8_t n = f.u8(p), c = f.u8(p + 1);
    p += 2;
    if (n > 0) {
      for (unsigned k = 0; k < n; ++k) put(four ? (k % 2 == 0 ? c >> 4 : c & 0x0f) : c);
      continue;
    }
    if (c == 0) {  // end of line
      x = 0;
      ++y;
    } else if (c == 1) {  // end of bitmap
      break;
    } else if (c == 2) {  // delta
      if (!f.has(p, 2)) return Error("bmp: file truncated in the compressed pixel data");
      x += f.u8(p);
      y += f.u8(p + 1);
      p += 2;
    } else {  // absolute run of c pixels, padded to an even byte count
      const uint64_t len = four ? (c + 1u) / 2 : c;
      if (!f.has(p, len)) return Error("bmp: file truncated in the compressed pixel data");
      for (unsigned k = 0; k < c; ++k) {
        const uint8_t byte = f.u8(p + (four ? k / 2 : k));
        put(four ? (k % 2 == 0 ? byte >> 4 : byte & 0x0f) : byte);
      }
      p += len + (len % 2);
    }
  }
  if (badIndex) return Error("bmp: palette index out of range");
  return img;
}

}  // namespace

Result<Image> decodeBmp(std::span<const uint8_t> bytes, uint64_t maxPixels,
                        const DecodeGate& gate) {
  const Bytes f(bytes);
  auto header = readHeader(f);
  if (!header) return header.error();
  const Header& hd = header.value();
  if (auto err = validate(hd, f, maxPixels)) return *err;

  const bool compressed = hd.compression == kRle8 || hd.compression == kRle4;
  if (gate) {
    const uint64_t w = static_cast<uint64_t>(hd.width), h = static_cast<uint64_t>(hd.height);
    PixelFormat format = PixelFormat::Paletted;
    if (hd.bpp > 8) format = wideFields(hd) ? PixelFormat::RGBA64 : PixelFormat::NRGBA;
    // Sizes are below 2^28 pixels of at most 8 bytes here.
    const uint64_t bytesNeeded = w * h * static_cast<uint64_t>(tracelib::bytesPerPixel(format));
    if (auto err = gate(DecodeSize{w, h, format, bytesNeeded})) return *err;
  }

  if (compressed) {
    auto palette = readPalette(hd, f);
    if (!palette) return palette.error();
    return decodeRle(hd, f, std::move(palette).value());
  }

  // Rows are padded to four bytes; the last row's padding may be missing.
  const uint64_t w = static_cast<uint64_t>(hd.width);
  const uint64_t rowBytes = (w * hd.bpp + 7) / 8;
  const uint64_t stride = (w * hd.bpp + 31) / 32 * 4;
  const uint64_t need = stride * static_cast<uint64_t>(hd.height - 1) + rowBytes;
  if (!f.has(hd.dataOffset, need)) return Error("bmp: file truncated in the pixel data");

  if (hd.bpp <= 8) {
    auto palette = readPalette(hd, f);
    if (!palette) return palette.error();
    return decodeIndexed(hd, f, std::move(palette).value(), stride);
  }
  return decodeDirect(hd, f, stride);
}

}  // namespace imageio
