// PNG decoding through libspng, keeping the form the file stores:
//   palette, 1 to 8 bits            -> Paletted (palette alpha from tRNS)
//   grey, 1 to 8 bits               -> Gray (scaled exactly to 8 bits)
//   grey, 16 bits                   -> Gray16
//   RGB, 8 bits                     -> RGBA (opaque)
//   RGBA or grey+alpha, 8 bits, and
//   grey or RGB up to 8 bits + tRNS -> NRGBA
//   every other 16-bit form         -> RGBA64, premultiplied
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <memory>
#include <string>

#include "decode.h"

namespace curvelle {
namespace {

using tracelib::Error;
using tracelib::Image;
using tracelib::NRGBA8;
using tracelib::PixelFormat;
using tracelib::Result;

enum ColorType : uint8_t { kGray = 0, kRgb = 2, kIndexed = 3, kGrayAlpha = 4, kRgba = 6 };

// Deflate expands at most 1032-fold, so larger image data cannot come from
// this many bytes: such a file is truncated, and we refuse it before
// allocating for its declared size.
constexpr uint64_t kMaxInflateRatio = 1032;

// Chunks may be as long as the format allows; the memory that ancillary
// chunks may take is capped (they are not passed on anyway, see ChunkFilter).
constexpr size_t kChunkSizeLimit = size_t{0x7fffffff};
constexpr size_t kChunkCacheLimit = size_t{64} << 20;

// The file as the decoder sees it: the signature, the critical chunks and
// tRNS. Other ancillary chunks (text, ICC profiles, ...) mean nothing to a
// tracer, so they are skipped unread instead of being inflated and kept.
class ChunkFilter {
 public:
  explicit ChunkFilter(std::span<const uint8_t> bytes) : bytes_(bytes) {
    const size_t n = bytes.size();
    size_t at = std::min<size_t>(8, n);
    segments_.push_back({0, at});
    while (at < n) {
      if (n - at < 12) {
        segments_.push_back({at, n - at});  // truncated: the decoder says so
        break;
      }
      const uint64_t length = (uint64_t{bytes[at]} << 24) | (uint64_t{bytes[at + 1]} << 16) |
                              (uint64_t{bytes[at + 2]} << 8) | bytes[at + 3];
      const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
      const uint64_t whole = std::min<uint64_t>(length + 12, n - at);
      const bool critical = type[0] >= 'A' && type[0] <= 'Z';
      if (critical || type == "tRNS" || length > kChunkSizeLimit) {
        segments_.push_back({at, static_cast<size_t>(whole)});
      }
      if (type == "IDAT") imageDataBytes_ += whole >= 12 ? whole - 12 : 0;
      at += static_cast<size_t>(whole);
    }
  }

  // Payload bytes of all image-data chunks.
  uint64_t imageDataBytes() const { return imageDataBytes_; }

  static int read(spng_ctx*, void* user, void* dest, size_t length) {
    auto* self = static_cast<ChunkFilter*>(user);
    auto* out = static_cast<uint8_t*>(dest);
    while (length > 0) {
      if (self->segment_ >= self->segments_.size()) return SPNG_IO_EOF;
      const auto [start, size] = self->segments_[self->segment_];
      const size_t take = std::min(length, size - self->offset_);
      std::memcpy(out, self->bytes_.data() + start + self->offset_, take);
      out += take;
      length -= take;
      self->offset_ += take;
      if (self->offset_ == size) {
        ++self->segment_;
        self->offset_ = 0;
      }
    }
    return 0;
  }

 private:
  std::span<const uint8_t> bytes_;
  std::vector<std::pair<size_t, size_t>> segments_;  // offset, length
  uint64_t imageDataBytes_ = 0;
  size_t segment_ = 0;
  size_t offset_ = 0;
};

// The form convert*() below produces.
PixelFormat decodedForm(const spng_ihdr& ihdr, bool hasTrns) {
  const bool deep = ihdr.bit_depth == 16;
  switch (ihdr.color_type) {
    case kIndexed:
      return PixelFormat::Paletted;
    case kGray:
      if (hasTrns) return deep ? PixelFormat::RGBA64 : PixelFormat::NRGBA;
      return deep ? PixelFormat::Gray16 : PixelFormat::Gray;
    case kRgb:
      if (deep) return PixelFormat::RGBA64;
      return hasTrns ? PixelFormat::NRGBA : PixelFormat::RGBA;
    default:
      return deep ? PixelFormat::RGBA64 : PixelFormat::NRGBA;
  }
}

struct CtxDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

Error pngError(int code) {
  if (code == SPNG_IO_EOF || code == SPNG_EOF) return Error("png: file truncated");
  return Error(std::string("png: ") + spng_strerror(code));
}

// Unpacked sample x of a big-endian row of 1-, 2-, 4-, 8- or 16-bit samples.
unsigned sampleAt(const uint8_t* row, uint64_t x, int depth) {
  switch (depth) {
    case 16:
      return (unsigned{row[2 * x]} << 8) | row[2 * x + 1];
    case 8:
      return row[x];
    default: {
      // Packed: high bits first.
      const uint64_t bit = x * static_cast<uint64_t>(depth);
      const int shift = 8 - depth - static_cast<int>(bit % 8);
      return (row[bit / 8] >> shift) & ((1u << depth) - 1);
    }
  }
}

void put16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Stores non-premultiplied 16-bit r, g, b, a as premultiplied RGBA64.
void putPremultiplied(uint8_t* p, unsigned r, unsigned g, unsigned b, unsigned a) {
  put16(p, r * a / 0xffff);
  put16(p + 2, g * a / 0xffff);
  put16(p + 4, b * a / 0xffff);
  put16(p + 6, a);
}

struct Raw {
  const spng_ihdr& ihdr;
  std::vector<uint8_t>& data;
  size_t rowBytes;
  const uint8_t* row(uint32_t y) const { return data.data() + size_t{y} * rowBytes; }
};

// Where the file's samples already have the layout of the stored form, the
// image takes over their buffer instead of copying it.
Image adopt(PixelFormat format, const Raw& raw) {
  Image img;
  img.Format = format;
  img.Bounds = {0, 0, raw.ihdr.width, raw.ihdr.height};
  img.Stride = raw.rowBytes;
  img.Pix = std::move(raw.data);
  return img;
}

Result<Image> convertIndexed(const Raw& raw, spng_ctx* ctx) {
  spng_plte plte{};
  if (int rc = spng_get_plte(ctx, &plte)) return pngError(rc);
  spng_trns trns{};
  const bool hasTrns = spng_get_trns(ctx, &trns) == 0;

  std::vector<NRGBA8> palette(plte.n_entries);
  for (uint32_t i = 0; i < plte.n_entries; ++i) {
    const uint8_t a = hasTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
    palette[i] = NRGBA8{plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue, a};
  }

  // Every pixel must name a palette entry: later stages index the palette.
  const Error outOfRange("png: palette index out of range");
  Image img;
  if (raw.ihdr.bit_depth == 8) {
    if (!raw.data.empty() &&
        *std::max_element(raw.data.begin(), raw.data.end()) >= palette.size()) {
      return outOfRange;
    }
    img = adopt(PixelFormat::Paletted, raw);
  } else {
    img = Image::make(PixelFormat::Paletted, {0, 0, raw.ihdr.width, raw.ihdr.height});
    for (uint32_t y = 0; y < raw.ihdr.height; ++y) {
      uint8_t* out = img.Pix.data() + size_t{y} * img.Stride;
      for (uint32_t x = 0; x < raw.ihdr.width; ++x) {
        const unsigned idx = sampleAt(raw.row(y), x, raw.ihdr.bit_depth);
        if (idx >= palette.size()) return outOfRange;
        out[x] = static_cast<uint8_t>(idx);
      }
    }
  }
  img.Palette = std::move(palette);
  return img;
}

Result<Image> convertGray(const Raw& raw, spng_ctx* ctx) {
  spng_trns trns{};
  const bool hasTrns = spng_get_trns(ctx, &trns) == 0;
  const int depth = raw.ihdr.bit_depth;
  const unsigned maxSample = (1u << depth) - 1;
  const uint32_t w = raw.ihdr.width, h = raw.ihdr.height;

  if (!hasTrns && depth == 8) return adopt(PixelFormat::Gray, raw);
  if (!hasTrns && depth == 16) return adopt(PixelFormat::Gray16, raw);

  PixelFormat format = PixelFormat::Gray;
  if (hasTrns) format = depth == 16 ? PixelFormat::RGBA64 : PixelFormat::NRGBA;
  Image img = Image::make(format, {0, 0, w, h});

  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = raw.row(y);
    uint8_t* out = img.Pix.data() + size_t{y} * img.Stride;
    for (uint32_t x = 0; x < w; ++x) {
      const unsigned v = sampleAt(in, x, depth);
      const bool clear = hasTrns && v == trns.gray;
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
          putPremultiplied(out + 8 * x, v, v, v, clear ? 0 : 0xffff);
          break;
      }
    }
  }
  return img;
}

Result<Image> convertRgb(const Raw& raw, spng_ctx* ctx) {
  spng_trns trns{};
  const bool hasTrns = spng_get_trns(ctx, &trns) == 0;
  const int depth = raw.ihdr.bit_depth;
  const uint32_t w = raw.ihdr.width, h = raw.ihdr.height;

  PixelFormat format = PixelFormat::RGBA64;
  if (depth == 8) format = hasTrns ? PixelFormat::NRGBA : PixelFormat::RGBA;
  Image img = Image::make(format, {0, 0, w, h});

  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = raw.row(y);
    uint8_t* out = img.Pix.data() + size_t{y} * img.Stride;
    for (uint32_t x = 0; x < w; ++x) {
      const unsigned r = sampleAt(in, 3 * uint64_t{x}, depth);
      const unsigned g = sampleAt(in, 3 * uint64_t{x} + 1, depth);
      const unsigned b = sampleAt(in, 3 * uint64_t{x} + 2, depth);
      const bool clear = hasTrns && r == trns.red && g == trns.green && b == trns.blue;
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
  if (raw.ihdr.bit_depth == 8) return adopt(PixelFormat::NRGBA, raw);
  for (size_t i = 0; i + 8 <= raw.data.size(); i += 8) {
    uint8_t* p = raw.data.data() + i;
    const auto at = [p](int k) { return (unsigned{p[2 * k]} << 8) | p[2 * k + 1]; };
    putPremultiplied(p, at(0), at(1), at(2), at(3));
  }
  return adopt(PixelFormat::RGBA64, raw);
}

// Grey with alpha: 8-bit becomes NRGBA with R = G = B, 16-bit is premultiplied.
Result<Image> convertGrayAlpha(const Raw& raw) {
  const int depth = raw.ihdr.bit_depth;
  const uint32_t w = raw.ihdr.width, h = raw.ihdr.height;
  Image img = Image::make(depth == 8 ? PixelFormat::NRGBA : PixelFormat::RGBA64, {0, 0, w, h});

  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = raw.row(y);
    uint8_t* out = img.Pix.data() + size_t{y} * img.Stride;
    for (uint32_t x = 0; x < w; ++x) {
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

Result<Image> decodePng(std::span<const uint8_t> bytes, uint64_t maxPixels,
                        const DecodeGate& gate) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return Error("out of memory");
  spng_set_chunk_limits(ctx.get(), kChunkSizeLimit, kChunkCacheLimit);
  ChunkFilter filter(bytes);
  if (int rc = spng_set_png_stream(ctx.get(), ChunkFilter::read, &filter)) return pngError(rc);

  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return pngError(rc);
  const uint64_t pixels = uint64_t{ihdr.width} * ihdr.height;
  if (pixels > maxPixels) {
    return Error("png: image too large: " + std::to_string(ihdr.width) + "x" +
                 std::to_string(ihdr.height) + " pixels (the limit is " +
                 std::to_string(maxPixels) + " pixels)");
  }

  size_t rawSize = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RAW, &rawSize)) return pngError(rc);
  // Counted over the image-data chunks alone: padding elsewhere in the file
  // must not vouch for a declared size.
  if (rawSize / kMaxInflateRatio > filter.imageDataBytes()) {
    return Error("png: too little image data for " + std::to_string(ihdr.width) + "x" +
                 std::to_string(ihdr.height) + " pixels (file truncated or header corrupt)");
  }
  if (gate) {
    spng_trns trns{};
    const PixelFormat form = decodedForm(ihdr, spng_get_trns(ctx.get(), &trns) == 0);
    const uint64_t imageSize = uint64_t{ihdr.width} * ihdr.height *
                               static_cast<uint64_t>(tracelib::bytesPerPixel(form));
    if (auto err = gate(DecodeSize{ihdr.width, ihdr.height, form, rawSize + imageSize})) {
      return *err;
    }
  }
  std::vector<uint8_t> data(rawSize);
  // Raw samples: big-endian, low bit depths packed; transparency applied below.
  if (int rc = spng_decode_image(ctx.get(), data.data(), data.size(), SPNG_FMT_RAW, 0)) {
    return pngError(rc);
  }
  // Read on to the end marker so that a file cut after its image data is refused too.
  if (int rc = spng_decode_chunks(ctx.get())) return pngError(rc);

  const Raw raw{ihdr, data, ihdr.height == 0 ? 0 : rawSize / ihdr.height};
  switch (ihdr.color_type) {
    case kIndexed:
      return convertIndexed(raw, ctx.get());
    case kGray:
      return convertGray(raw, ctx.get());
    case kRgb:
      return convertRgb(raw, ctx.get());
    case kGrayAlpha:
      return convertGrayAlpha(raw);
    case kRgba:
      return convertRgba(raw);
    default:
      return Error("png: unsupported colour type " + std::to_string(ihdr.color_type));
  }
}

}  // namespace curvelle
