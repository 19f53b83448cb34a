// From a PNG file's raw samples to the image form the program works on.
#include "png_forms.h"

#include <algorithm>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imageio/black_level.h"

namespace imageio {
namespace {

using tracelib::Error;
using tracelib::Image;
using tracelib::NRGBA8;
using tracelib::PixelFormat;
using tracelib::Result;

// Unpacked sample x of a big-endian row of 1-, 2-, 4-, 8- or 16-bit samples.
unsigned sampleAt(const uint8_t* row, uint64_t x, int depth) {
  // A 16-bit sample is read big-endian from two bytes; narrower depths are cut out of a packed
  // byte.
  switch (depth) {
    case 16:
      return (unsigned{row[2 * x]} << 8) | row[2 * x + 1];
    case 8:
      return row[x];
    default: {
      // Packed: high bits first.
      const uint64_t bit = x * static_cast<uint64_t>(depth);
      // Example: depth 2, x 5 is bit 10, so byte 1 shifted right by 8 - 2 - 2 = 4 and masked with
      // 3.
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
  // Each colour is scaled by a / 0xffff with truncation: r 0xffff at a 0x8000 gives 0x8000, and
  // alpha 0 gives all zeros.
  put16(p, r * a / 0xffff);
  put16(p + 2, g * a / 0xffff);
  put16(p + 4, b * a / 0xffff);
  put16(p + 6, a);
}

// One row of raw samples in the stored form `form` (pngDecodedForm); `out`
// may be `in` for 16-bit RGBA, whose samples are premultiplied in place.
// False when a palette index lies outside the palette.
bool convertRow(const PngHeader& ihdr, const PngColors& colors, PixelFormat form, const uint8_t* in,
                uint8_t* out) {
  // Each colour type is unpacked with sampleAt and written in the layout of `form`, which must be
  // the one pngDecodedForm chose for this header and key.
  const int depth = ihdr.depth;
  const uint32_t w = ihdr.width;
  switch (ihdr.colorType) {
    case kPngIndexed: {
      // Every pixel must name a palette entry: later stages index the palette.
      const size_t entries = colors.palette.size();
      for (uint32_t x = 0; x < w; ++x) {
        const unsigned idx = sampleAt(in, x, depth);
        if (idx >= entries) return false;
        out[x] = static_cast<uint8_t>(idx);
      }
      return true;
    }
    case kPngGray: {
      // For depths 1, 2, 4 and 8 the maximum divides 255, so v * 255 / maxSample is exact: depth
      // 4, v 7 gives 119.
      const unsigned maxSample = (1u << depth) - 1;
      for (uint32_t x = 0; x < w; ++x) {
        const unsigned v = sampleAt(in, x, depth);
        // The key is compared with the raw sample, before any scaling, so only the exact keyed
        // level becomes transparent.
        const bool clear = colors.hasKey && v == colors.keyGray;
        switch (form) {
          case PixelFormat::Gray:
            out[x] = static_cast<uint8_t>(v * 255 / maxSample);
            break;
          case PixelFormat::Gray16:
            put16(out + 2 * x, v);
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
      return true;
    }
    case kPngRgb:
      for (uint32_t x = 0; x < w; ++x) {
        const unsigned r = sampleAt(in, 3 * uint64_t{x}, depth);
        const unsigned g = sampleAt(in, 3 * uint64_t{x} + 1, depth);
        const unsigned b = sampleAt(in, 3 * uint64_t{x} + 2, depth);
        const bool clear =
            colors.hasKey && r == colors.keyRed && g == colors.keyGreen && b == colors.keyBlue;
        // At depth 8 the form is RGBA or NRGBA, both four bytes per pixel; without a key alpha is
        // always 255, so the two agree.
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
      return true;
    case kPngGrayAlpha:
      // 8-bit becomes NRGBA with R = G = B, 16-bit is premultiplied.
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
      return true;
    default:
      // RGBA: 8-bit is already NRGBA; 16-bit is premultiplied.
      if (depth == 8) {
        // In place the row is already in its final layout and nothing is copied.
        if (out != in) std::copy(in, in + 4 * size_t{w}, out);
        return true;
      }
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* s = in + 8 * x;
        const auto at = [s](int k) { return (unsigned{s[2 * k]} << 8) | s[2 * k + 1]; };
        putPremultiplied(out + 8 * x, at(0), at(1), at(2), at(3));
      }
      return true;
  }
}

// Where the file's samples already have the layout of the stored form, the
// image takes over their buffer instead of copying it.
bool sameLayout(const PngHeader& ihdr, const PngColors& colors) {
  // Indexed 8-bit is one index byte per pixel, unkeyed grey of 8 or 16 bits is Gray or big-endian
  // Gray16, and 8-bit RGBA is NRGBA as stored.
  switch (ihdr.colorType) {
    case kPngIndexed:
      return ihdr.depth == 8;
    case kPngGray:
      return !colors.hasKey && (ihdr.depth == 8 || ihdr.depth == 16);
    case kPngRgba:
      return ihdr.depth == 8;
    default:
      return false;
  }
}

#if defined(__SSE2__)
// x with its bit order reversed: bit 0 becomes bit 63.
uint64_t reversedBits(uint64_t x) {
  // Bits are swapped in pairs, then pairs and nibbles, which reverses each byte; the byte swap
  // then reverses the byte order.
  x = ((x >> 1) & 0x5555555555555555u) | ((x & 0x5555555555555555u) << 1);
  x = ((x >> 2) & 0x3333333333333333u) | ((x & 0x3333333333333333u) << 2);
  x = ((x >> 4) & 0x0f0f0f0f0f0f0f0fu) | ((x & 0x0f0f0f0f0f0f0f0fu) << 4);
  return __builtin_bswap64(x);
}

// The bitmap word of 64 grey samples, black where a sample lies below cut
// (1 to 255): sixteen samples per comparison, first sample in the top bit.
tracelib::Word greyWord(const uint8_t* p, int cut) {
  // SSE2 has no unsigned byte comparison: min(v, cut - 1) equals v exactly when v < cut, and cut
  // from 1 to 255 keeps cut - 1 in a byte.
  const __m128i highest = _mm_set1_epi8(static_cast<char>(cut - 1));
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i black = _mm_cmpeq_epi8(_mm_min_epu8(v, highest), v);
    // The mask puts sample k of these sixteen in bit k, so sample 0 of the word lands in bit 0
    // until reversedBits moves it to bit 63.
    bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(black))} << (16 * k);
  }
  return reversedBits(bits);
}
#endif

}  // namespace

// The form is the one convertRow writes and sameLayout assumes; a grey or RGB key needs a form
// with alpha.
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
      // Unkeyed 8-bit RGB is fully opaque, so premultiplied and non-premultiplied RGBA agree; a
      // key makes some alpha 0 and needs NRGBA.
      return hasKey ? PixelFormat::NRGBA : PixelFormat::RGBA;
    default:
      return deep ? PixelFormat::RGBA64 : PixelFormat::NRGBA;
  }
}

// Bits per row rounded up to bytes: width 5 of 2-bit grey is 10 bits, 2 bytes.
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

// `data` is read as height rows of pngRowBytes bytes, back to back; it is moved into the image
// when the layout allows, so the caller must not rely on it afterwards.
Result<Image> pngImageFromRaw(const PngHeader& header, const PngColors& colors,
                              std::vector<uint8_t>& data) {
  switch (header.colorType) {
    case kPngIndexed:
    case kPngGray:
    case kPngRgb:
    case kPngGrayAlpha:
    case kPngRgba:
      break;
    default:
      return Error("png: unsupported colour type " + std::to_string(header.colorType));
  }
  const PixelFormat form = pngDecodedForm(header, colors.hasKey);
  const auto rowBytes = static_cast<size_t>(pngRowBytes(header));
  const Error outOfRange("png: palette index out of range");
  Image img;
  if (sameLayout(header, colors)) {
    // Without convertRow no index is checked per pixel, so the largest byte of the whole buffer is
    // compared with the palette size.
    if (header.colorType == kPngIndexed && !data.empty() &&
        *std::max_element(data.begin(), data.end()) >= colors.palette.size()) {
      return outOfRange;
    }
    img.Format = form;
    img.Bounds = {0, 0, header.width, header.height};
    img.Stride = rowBytes;
    img.Pix = std::move(data);
  } else if (header.colorType == kPngRgba) {
    // 16-bit RGBA keeps its buffer, premultiplied in place.
    for (uint32_t y = 0; y < header.height; ++y) {
      uint8_t* row = data.data() + size_t{y} * rowBytes;
      convertRow(header, colors, form, row, row);
    }
    img.Format = form;
    img.Bounds = {0, 0, header.width, header.height};
    img.Stride = rowBytes;
    img.Pix = std::move(data);
  } else {
    // Other cases change the bytes per pixel, so rows go into a fresh image, which uses its own
    // Stride.
    img = Image::make(form, {0, 0, header.width, header.height});
    for (uint32_t y = 0; y < header.height; ++y) {
      if (!convertRow(header, colors, form, data.data() + size_t{y} * rowBytes,
                      img.Pix.data() + size_t{y} * img.Stride)) {
        return outOfRange;
      }
    }
  }
  // Stored indices name entries of this palette, so it is copied to the image.
  if (form == PixelFormat::Paletted) img.Palette = colors.palette;
  return img;
}

PngRowJudge::PngRowJudge(const PngHeader& header, const PngColors& colors, double level)
    : header_(header),
      colors_(colors),
      form_(pngDecodedForm(header, colors.hasKey)),
      bound_(blackBound(level)),
      byTable_(form_ == PixelFormat::Gray || form_ == PixelFormat::Paletted),
      convert_(!sameLayout(header, colors)) {
  // The table maps a stored byte to 1 for black and 0 otherwise; palette indices past the palette
  // are marked 2 so that judge can refuse them.
  if (form_ == PixelFormat::Paletted) {
    table_.fill(2);
    for (size_t i = 0; i < colors_.palette.size() && i < table_.size(); ++i) {
      table_[i] = isBlackWithin(tracelib::toRGBA64(colors_.palette[i]), bound_) ? 1 : 0;
    }
  } else if (form_ == PixelFormat::Gray) {
    for (unsigned v = 0; v < 256; ++v) {
      tracelib::ColorValue c;
      c.Format = form_;
      c.V[0] = static_cast<uint16_t>(v);
      table_[v] = isBlackWithin(c.toRGBA64(), bound_) ? 1 : 0;
    }
    // Whole words of grey are judged by comparison where the black greys are
    // exactly those below one value, as the test gives them.
    const auto firstWhite = std::find(table_.begin(), table_.end(), 0);
    // When no black follows the first white grey, blacks are exactly the values below it: black 0
    // to 99 gives cut 100, all black gives 256, none 0.
    if (std::find(firstWhite, table_.end(), 1) == table_.end()) {
      greyCut_ = static_cast<int>(firstWhite - table_.begin());
    }
  }
  // Rows whose raw layout differs from the stored form are converted into this one-row buffer
  // before judging.
  if (convert_) {
    stored_.resize(size_t{header.width} * static_cast<size_t>(tracelib::bytesPerPixel(form_)));
  }
}

// Packs one bit per pixel, set for black, 64 pixels per Word with the first pixel in the top bit;
// false when a palette index lies outside the palette.
bool PngRowJudge::judge(const uint8_t* raw, tracelib::Word* out) {
  using tracelib::Word;
  const uint8_t* p = raw;
  if (convert_) {
    if (!convertRow(header_, colors_, form_, raw, stored_.data())) return false;
    p = stored_.data();
  }
  const int64_t w = header_.width;
  if (byTable_) {
    uint8_t seen = 0;
    int64_t c0 = 0;
    // A cut of 0 or 256 means every grey judges alike, so whole words are filled without reading
    // pixels; the tail is left to the loop below.
    if (greyCut_ == 0 || greyCut_ == 256) {
      const Word all = greyCut_ == 0 ? 0 : ~Word{0};
      for (; c0 + 64 <= w; c0 += 64) out[c0 >> 6] = all;
    }
#if defined(__SSE2__)
    if (greyCut_ > 0 && greyCut_ < 256) {
      for (; c0 + 64 <= w; c0 += 64) out[c0 >> 6] = greyWord(p + c0, greyCut_);
    }
#endif
    for (; c0 < w; c0 += 64) {
      const int64_t end = std::min<int64_t>(w - c0, 64);
      Word word = 0;
      for (int64_t b = 0; b < end; ++b) {
        const uint8_t t = table_[p[c0 + b]];
        seen |= t;
        // Only the low bit of the table value is packed, so an out-of-range index, marked 2, gives
        // a white bit and is reported through `seen`.
        word |= Word{t & 1u} << (63 - b);
      }
      out[c0 >> 6] = word;
    }
    return (seen & 2) == 0;
  }
  // Other forms are judged pixel by pixel through their RGBA64 value.
  const auto bpp = static_cast<size_t>(tracelib::bytesPerPixel(form_));
  tracelib::ColorValue c;
  c.Format = form_;
  for (int64_t c0 = 0; c0 < w; c0 += 64) {
    const int64_t end = std::min<int64_t>(w - c0, 64);
    Word word = 0;
    for (int64_t b = 0; b < end; ++b, p += bpp) {
      switch (form_) {
        case PixelFormat::Gray16:
          // Sixteen-bit samples are stored big-endian, high byte first.
          c.V[0] = static_cast<uint16_t>((p[0] << 8) | p[1]);
          break;
        case PixelFormat::RGBA64:
          for (int k = 0; k < 4; ++k)
            c.V[k] = static_cast<uint16_t>((p[2 * k] << 8) | p[2 * k + 1]);
          break;
        default:
          for (int k = 0; k < 4; ++k) c.V[k] = p[k];
          break;
      }
      word |= Word{isBlackWithin(c.toRGBA64(), bound_)} << (63 - b);
    }
    out[c0 >> 6] = word;
  }
  return true;
}

}  // namespace imageio
