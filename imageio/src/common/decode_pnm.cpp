// PBM, PGM and PPM decoding: the plain (P1-P3) and raw (P4-P6) forms, with
// sample maxima up to 65535.
//
// Levels stay exact: bitmaps become grey 0 and 255; samples whose maximum
// divides 255 (1, 3, 5, 15, 17, 51, 85, 255) become 8-bit levels without
// rounding, every other maximum is scaled to 16 bits, to the nearest level.
// The raster's length is checked against the declared size before any pixel
// is allocated, so a small file cannot claim a huge image.
#include <string>
#include <vector>

#include "imageio/decode.h"
#include "size_limit.h"

namespace imageio {
namespace {

using tracelib::Error;
using tracelib::Image;
using tracelib::PixelFormat;
using tracelib::Result;

bool isSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Reads the header's and the plain rasters' decimal numbers, skipping
// whitespace and comments (from '#' to the end of the line).
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}

  size_t pos() const { return pos_; }
  void skip(size_t n) { pos_ += n; }
  uint64_t left() const { return b_.size() - pos_; }
  const uint8_t* here() const { return b_.data() + pos_; }

  void skipSpaceAndComments() {
    while (pos_ < b_.size()) {
      if (isSpace(b_[pos_])) {
        ++pos_;
      } else if (b_[pos_] == '#') {
        while (pos_ < b_.size() && b_[pos_] != '\n' && b_[pos_] != '\r') ++pos_;
      } else {
        return;
      }
    }
  }

  // A number of at most `limit`; false on no digits or a larger value.
  bool number(uint64_t limit, uint64_t& out) {
    skipSpaceAndComments();
    if (pos_ >= b_.size() || !isDigit(b_[pos_])) return false;
    uint64_t v = 0;
    while (pos_ < b_.size() && isDigit(b_[pos_])) {
      v = v * 10 + (b_[pos_++] - '0');
      if (v > limit) return false;
    }
    out = v;
    return true;
  }

  // A plain bitmap's pixels are single digits, with or without whitespace
  // between them.
  bool bit(uint8_t& out) {
    skipSpaceAndComments();
    if (pos_ >= b_.size() || (b_[pos_] != '0' && b_[pos_] != '1')) return false;
    out = static_cast<uint8_t>(b_[pos_++] - '0');
    return true;
  }

 private:
  std::span<const uint8_t> b_;
  size_t pos_ = 0;
};

struct Header {
  int kind = 0;  // the digit after 'P'
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t maxval = 1;
  bool plain() const { return kind <= 3; }
  bool bitmap() const { return kind == 1 || kind == 4; }
  unsigned channels() const { return kind == 3 || kind == 6 ? 3 : 1; }
};

// Width and height up to 2^32 - 1 keep every product below in 64 bits.
constexpr uint64_t kMaxSide = 0xffffffff;
constexpr uint64_t kMaxSample = 65535;

bool eightBit(uint64_t maxval) { return 255 % maxval == 0; }

PixelFormat formOf(const Header& hd) {
  const bool eight = eightBit(hd.maxval);
  if (hd.channels() == 1) return eight ? PixelFormat::Gray : PixelFormat::Gray16;
  return eight ? PixelFormat::RGBA : PixelFormat::RGBA64;
}

// Bytes the raster needs at least: raw samples exactly, plain ones one digit
// each (PBM) or a digit and a separator (the last needs no separator).
uint64_t leastRasterBytes(const Header& hd) {
  const uint64_t samples = hd.width * hd.height * hd.channels();
  if (hd.kind == 4) return (hd.width + 7) / 8 * hd.height;
  if (hd.kind == 1) return samples;
  if (hd.plain()) return 2 * samples - 1;
  return samples * (hd.maxval > 255 ? 2 : 1);
}

// Samples scaled to the stored depth (see formOf).
class Scale {
 public:
  explicit Scale(uint64_t maxval) : maxval_(maxval), top_(eightBit(maxval) ? 255 : 65535) {}
  uint32_t operator()(uint64_t v) const {
    if (maxval_ == top_) return static_cast<uint32_t>(v);
    return static_cast<uint32_t>((v * top_ + maxval_ / 2) / maxval_);
  }

 private:
  uint64_t maxval_;
  uint64_t top_;
};

// Writes one scaled sample into the image's form; colour images get an
// opaque alpha after the third channel.
void store(Image& img, uint64_t index, unsigned channel, uint32_t v) {
  switch (img.Format) {
    case PixelFormat::Gray:
      img.Pix[index] = static_cast<uint8_t>(v);
      return;
    case PixelFormat::Gray16:
      img.Pix[2 * index] = static_cast<uint8_t>(v >> 8);
      img.Pix[2 * index + 1] = static_cast<uint8_t>(v);
      return;
    case PixelFormat::RGBA:
      img.Pix[4 * index + channel] = static_cast<uint8_t>(v);
      if (channel == 2) img.Pix[4 * index + 3] = 0xff;
      return;
    default:  // RGBA64
      img.Pix[8 * index + 2 * channel] = static_cast<uint8_t>(v >> 8);
      img.Pix[8 * index + 2 * channel + 1] = static_cast<uint8_t>(v);
      if (channel == 2) img.Pix[8 * index + 6] = img.Pix[8 * index + 7] = 0xff;
      return;
  }
}

Result<Header> readHeader(Reader& r, std::span<const uint8_t> bytes) {
  Header hd;
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6') {
    return Error("pnm: not a PBM, PGM or PPM file");
  }
  hd.kind = bytes[1] - '0';
  r.skip(2);
  if (!r.number(kMaxSide, hd.width) || !r.number(kMaxSide, hd.height)) {
    return Error("pnm: invalid or missing width and height");
  }
  if (!hd.bitmap() && (!r.number(kMaxSample, hd.maxval) || hd.maxval == 0)) {
    return Error("pnm: invalid maximum sample value (1 to 65535)");
  }
  // One whitespace character ends the header; raw samples follow at once.
  if (r.left() == 0 || !isSpace(*r.here())) return Error("pnm: file truncated in the header");
  r.skip(1);
  return hd;
}

tracelib::Status decodeRaw(const Header& hd, Reader& r, Image& img) {
  const Scale scale(hd.maxval);
  const uint8_t* p = r.here();
  const uint64_t pixels = hd.width * hd.height;
  if (hd.kind == 4) {
    const uint64_t rowBytes = (hd.width + 7) / 8;
    for (uint64_t y = 0; y < hd.height; ++y) {
      for (uint64_t x = 0; x < hd.width; ++x) {
        const bool black = (p[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
        img.Pix[y * hd.width + x] = black ? 0 : 255;
      }
    }
    return {};
  }
  const bool wide = hd.maxval > 255;
  const unsigned channels = hd.channels();
  for (uint64_t i = 0; i < pixels; ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      uint64_t v = *p++;
      if (wide) v = v << 8 | *p++;
      if (v > hd.maxval) return Error("pnm: sample above the maximum value");
      store(img, i, c, scale(v));
    }
  }
  return {};
}

tracelib::Status decodePlain(const Header& hd, Reader& r, Image& img) {
  const Scale scale(hd.maxval);
  const uint64_t pixels = hd.width * hd.height;
  const unsigned channels = hd.channels();
  for (uint64_t i = 0; i < pixels; ++i) {
    if (hd.kind == 1) {
      uint8_t b = 0;
      if (!r.bit(b)) return Error("pnm: file truncated or damaged in the pixel data");
      img.Pix[i] = b ? 0 : 255;
      continue;
    }
    for (unsigned c = 0; c < channels; ++c) {
      uint64_t v = 0;
      if (!r.number(hd.maxval, v)) return Error("pnm: file truncated or damaged in the pixel data");
      store(img, i, c, scale(v));
    }
  }
  return {};
}

}  // namespace

bool isPnmSignature(std::span<const uint8_t> b) {
  return b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' &&
         (isSpace(b[2]) || b[2] == '#');
}

Result<Image> decodePnm(std::span<const uint8_t> bytes, uint64_t maxPixels,
                        const DecodeGate& gate) {
  Reader r(bytes);
  auto header = readHeader(r, bytes);
  if (!header) return header.error();
  const Header& hd = header.value();
  if (hd.width == 0 || hd.height == 0) {
    return Error("pnm: invalid dimensions " + std::to_string(hd.width) + "x" +
                 std::to_string(hd.height));
  }
  // Both sides are below 2^32: the product fits.
  if (hd.width * hd.height > maxPixels) {
    return imageTooLarge("pnm", hd.width, hd.height, maxPixels);
  }
  if (r.left() < leastRasterBytes(hd)) return Error("pnm: file truncated in the pixel data");

  const PixelFormat form = formOf(hd);
  if (gate) {
    const uint64_t bytesNeeded =
        hd.width * hd.height * static_cast<uint64_t>(tracelib::bytesPerPixel(form));
    if (auto err = gate(DecodeSize{hd.width, hd.height, form, bytesNeeded})) return *err;
  }
  Image img =
      Image::make(form, {0, 0, static_cast<int64_t>(hd.width), static_cast<int64_t>(hd.height)});
  const tracelib::Status done = hd.plain() ? decodePlain(hd, r, img) : decodeRaw(hd, r, img);
  if (done) return *done;
  return img;
}

}  // namespace imageio
