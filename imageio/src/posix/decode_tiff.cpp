// TIFF decoding through libtiff, from memory: the first page. Bilevel, grey,
// palette and RGB(A) pages of whole-byte or smaller samples are read as
// stored (strips or tiles) and keep their exact levels; every other form
// (CMYK, YCbCr, separate planes, ...) goes through libtiff's RGBA reader.
// libtiff's messages never reach stderr: its first error becomes ours.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imageio/decode.h"
#include "orientation.h"
#include "size_limit.h"

namespace imageio {
namespace {

using tracelib::Error;
using tracelib::Image;
using tracelib::NRGBA8;
using tracelib::PixelFormat;
using tracelib::Result;

// No single allocation of libtiff's own (tag arrays, a strip's compressed
// bytes) beyond the default input limit; the pixels we allocate are bounded
// by maxPixels and the gate.
constexpr tmsize_t kMaxLibraryAlloc = tmsize_t{1} << 30;

struct Source {
  std::span<const uint8_t> bytes;
  uint64_t pos = 0;
  std::string error;  // libtiff's first error message
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<Source*>(h);
  if (size <= 0 || s->pos >= s->bytes.size()) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), s->bytes.size() - s->pos);
  std::memcpy(buf, s->bytes.data() + s->pos, n);
  s->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t seekProc(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Source*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->pos;
  if (whence == SEEK_END) base = s->bytes.size();
  // Positions past the end are allowed, as for a file; reads there give nothing.
  if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
  s->pos = base + off;
  return s->pos;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<Source*>(h)->bytes.size(); }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

int onError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* s = static_cast<Source*>(user);
  if (s->error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, ap);
    s->error = text;
  }
  return 1;  // handled: libtiff's default handler stays silent
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct CloseTiff {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, CloseTiff>;

struct FreeOptions {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

Error tiffError(const Source& src, const char* fallback) {
  return Error(std::string("tiff: ") + (src.error.empty() ? fallback : src.error.c_str()));
}

// A classic (not Big) TIFF's first directory lies inside the file and holds
// entries: libtiff's own words for these cases are about memory.
tracelib::Status checkFirstDirectory(std::span<const uint8_t> b) {
  if (b.size() < 8 || b[2] == 43 || b[3] == 43) return std::nullopt;
  const bool le = b[0] == 'I';
  auto at = [&](size_t i, int n) {
    uint64_t v = 0;
    for (int k = 0; k < n; ++k) {
      v |= uint64_t{b[i + static_cast<size_t>(k)]} << (8 * (le ? k : n - 1 - k));
    }
    return v;
  };
  const uint64_t offset = at(4, 4);
  if (offset < 8 || offset + 2 > b.size()) {
    return Error("tiff: file truncated before the first page");
  }
  if (at(static_cast<size_t>(offset), 2) == 0) return Error("tiff: the first page has no tags");
  return std::nullopt;
}

// The first page's layout, from its tags.
struct Page {
  uint32_t w = 0, h = 0;
  uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
  bool alpha = false, associated = false;  // the last sample is alpha; premultiplied
};

Page readPage(TIFF* tif) {
  Page p;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p.sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &p.orientation);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric)) p.photometric = 0xffff;
  uint16_t extra = 0;
  uint16_t* kinds = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds) && extra == 1 && kinds != nullptr) {
    p.alpha = kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA;
    p.associated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  return p;
}

// The form a page decodes to without libtiff's RGBA reader, if it has one.
std::optional<PixelFormat> nativeForm(const Page& p) {
  if (p.planar != PLANARCONFIG_CONTIG || p.sampleFormat != SAMPLEFORMAT_UINT) return {};
  const bool grey =
      p.photometric == PHOTOMETRIC_MINISBLACK || p.photometric == PHOTOMETRIC_MINISWHITE;
  const bool wholeOrPacked = p.bits == 1 || p.bits == 2 || p.bits == 4 || p.bits == 8;
  if (grey && p.samples == 1 && (wholeOrPacked || p.bits == 16)) {
    return p.bits == 16 ? PixelFormat::Gray16 : PixelFormat::Gray;
  }
  if (p.photometric == PHOTOMETRIC_PALETTE && p.samples == 1 && wholeOrPacked) {
    return PixelFormat::Paletted;
  }
  const bool rgb = p.photometric == PHOTOMETRIC_RGB && (p.samples == 3 || p.samples == 4);
  const bool greyAlpha = grey && p.samples == 2;
  if ((rgb || greyAlpha) && (p.bits == 8 || p.bits == 16)) {
    if (p.samples == 4 || p.samples == 2) {
      if (!p.alpha) return {};
    }
    if (p.bits == 16) return PixelFormat::RGBA64;
    // Opaque colour is premultiplied as it stands, as an RGB PNG decodes.
    return p.associated || p.samples == 3 ? PixelFormat::RGBA : PixelFormat::NRGBA;
  }
  return {};
}

// Every strip or tile lies inside the file; there are no more of them than
// the file has bytes. The largest one's size: libtiff holds it while decoding.
Result<uint64_t> checkChunks(TIFF* tif, uint64_t fileSize) {
  const bool tiled = TIFFIsTiled(tif) != 0;
  const uint64_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  const char* kind = tiled ? "tile" : "strip";
  if (count == 0 || count > fileSize) {
    return Error("tiff: " + std::to_string(count) + " " + kind + "s cannot fit in " +
                 std::to_string(fileSize) + " bytes");
  }
  uint64_t largest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    int err = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &err);
    const uint64_t size = err == 0 ? TIFFGetStrileByteCountWithErr(tif, i, &err) : 0;
    if (err != 0 || size > fileSize || offset > fileSize - size) {
      return Error("tiff: file truncated: " + std::string(kind) + " " + std::to_string(i) +
                   " lies beyond the end of the file");
    }
    largest = std::max(largest, size);
  }
  return largest;
}

// The buffer one tile of a tiled page takes (0 for strips). Tiles start on
// a byte of the row; one tile is not much larger than the whole page.
Result<uint64_t> tileBufferBytes(TIFF* tif, const Page& p, uint64_t rowBytes) {
  if (!TIFFIsTiled(tif)) return uint64_t{0};
  uint32_t tw = 0, th = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
  const uint64_t tileRowBytes = static_cast<uint64_t>(TIFFTileRowSize64(tif));
  const uint64_t tileBytes = static_cast<uint64_t>(TIFFTileSize64(tif));
  const uint64_t limit = 2 * rowBytes * p.h + (uint64_t{16} << 20);
  if (tw == 0 || th == 0 || tileRowBytes == 0 || tw * uint64_t{p.bits} * p.samples % 8 != 0 ||
      th > limit / tileRowBytes || tileBytes < tileRowBytes * th || tileBytes > limit) {
    return Error("tiff: invalid tile size " + std::to_string(tw) + "x" + std::to_string(th));
  }
  return tileBytes;
}

// The stored samples of every row, packed as in the file (rows start on a
// byte), assembled from strips or tiles.
Result<std::vector<uint8_t>> readRows(TIFF* tif, const Source& src, const Page& p,
                                      uint64_t rowBytes, uint64_t tileBytes) {
  std::vector<uint8_t> rows(rowBytes * p.h);
  if (!TIFFIsTiled(tif)) {
    uint32_t perStrip = p.h;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &perStrip);
    perStrip = std::clamp<uint32_t>(perStrip, 1, p.h);
    for (uint32_t y = 0; y < p.h; y += perStrip) {
      const uint64_t n = std::min<uint64_t>(perStrip, p.h - y) * rowBytes;
      if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), rows.data() + y * rowBytes,
                               static_cast<tmsize_t>(n)) < 0) {
        return tiffError(src, "damaged strip");
      }
    }
    return rows;
  }
  uint32_t tw = 0, th = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
  const uint64_t tileRowBytes = static_cast<uint64_t>(TIFFTileRowSize64(tif));
  std::vector<uint8_t> tile(tileBytes);
  const uint64_t bitsPerPixel = uint64_t{p.bits} * p.samples;
  for (uint64_t ty = 0; ty < p.h; ty += th) {
    for (uint64_t tx = 0; tx < p.w; tx += tw) {
      const uint32_t index =
          TIFFComputeTile(tif, static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, 0);
      if (TIFFReadEncodedTile(tif, index, tile.data(), static_cast<tmsize_t>(tileBytes)) < 0) {
        return tiffError(src, "damaged tile");
      }
      const uint64_t from = tx * bitsPerPixel / 8;
      const uint64_t n = std::min(tileRowBytes, rowBytes - from);
      for (uint64_t r = 0; r < th && ty + r < p.h; ++r) {
        std::memcpy(rows.data() + (ty + r) * rowBytes + from, tile.data() + r * tileRowBytes, n);
      }
    }
  }
  return rows;
}

// Sample x of a row of `bits`-bit samples, high bits first.
uint32_t sampleAt(const uint8_t* row, uint64_t x, unsigned bits) {
  if (bits == 8) return row[x];
  if (bits == 16) {
    uint16_t v = 0;
    std::memcpy(&v, row + 2 * x, 2);  // libtiff gives host order
    return v;
  }
  const uint64_t bit = x * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

void putBigEndian16(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
}

// The stored rows in the page's native form.
Result<Image> convertRows(TIFF* tif, const Page& p, PixelFormat form,
                          const std::vector<uint8_t>& rows, uint64_t rowBytes) {
  Image img = Image::make(form, {0, 0, p.w, p.h});
  const unsigned bits = p.bits;
  const uint32_t top = (1u << bits) - 1;
  const bool invert = p.photometric == PHOTOMETRIC_MINISWHITE;
  if (form == PixelFormat::Paletted) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) return Error("tiff: no colour map");
    for (uint32_t i = 0; i <= top; ++i) {
      img.Palette.push_back({static_cast<uint8_t>(r[i] >> 8), static_cast<uint8_t>(g[i] >> 8),
                             static_cast<uint8_t>(b[i] >> 8), 255});
    }
  }
  const unsigned channels = p.samples;
  for (uint32_t y = 0; y < p.h; ++y) {
    const uint8_t* in = rows.data() + y * rowBytes;
    uint8_t* out = img.Pix.data() + y * img.Stride;
    for (uint64_t x = 0; x < p.w; ++x) {
      if (form == PixelFormat::Paletted) {
        out[x] = static_cast<uint8_t>(sampleAt(in, x, bits));
      } else if (form == PixelFormat::Gray || form == PixelFormat::Gray16) {
        uint32_t v = sampleAt(in, x, bits);
        if (invert) v = top - v;
        if (form == PixelFormat::Gray16) {
          putBigEndian16(out + 2 * x, v);
        } else {
          out[x] = static_cast<uint8_t>(v * 255 / top);
        }
      } else {
        uint32_t c[4] = {0, 0, 0, 0};
        for (unsigned k = 0; k < channels; ++k) c[k] = sampleAt(in, x * channels + k, bits);
        if (channels == 2) {  // grey and alpha
          if (invert) c[0] = top - c[0];
          c[3] = c[1];
          c[1] = c[2] = c[0];
        } else if (channels == 3) {
          c[3] = top;
        }
        if (form == PixelFormat::RGBA64) {
          for (unsigned k = 0; k < 4; ++k) {
            const uint32_t v = k < 3 && !p.associated ? c[k] * c[3] / 0xffff : c[k];
            putBigEndian16(out + 8 * x + 2 * k, v);
          }
        } else {
          for (unsigned k = 0; k < 4; ++k) out[4 * x + k] = static_cast<uint8_t>(c[k]);
        }
      }
    }
  }
  return img;
}

// Any other page through libtiff's RGBA reader, upright: 8-bit premultiplied.
Result<Image> readThroughRgba(TIFF* tif, const Source& src, const Page& p) {
  char message[1024] = "";
  if (!TIFFRGBAImageOK(tif, message)) return Error(std::string("tiff: ") + message);
  std::vector<uint32_t> raster(static_cast<size_t>(p.w) * p.h);
  if (!TIFFReadRGBAImageOriented(tif, p.w, p.h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    return tiffError(src, "damaged image");
  }
  Image img = Image::make(PixelFormat::RGBA, {0, 0, p.w, p.h});
  for (size_t i = 0; i < raster.size(); ++i) {
    const uint32_t v = raster[i];
    img.Pix[4 * i] = static_cast<uint8_t>(TIFFGetR(v));
    img.Pix[4 * i + 1] = static_cast<uint8_t>(TIFFGetG(v));
    img.Pix[4 * i + 2] = static_cast<uint8_t>(TIFFGetB(v));
    img.Pix[4 * i + 3] = static_cast<uint8_t>(TIFFGetA(v));
  }
  return img;
}

}  // namespace

Result<Image> decodeTiff(std::span<const uint8_t> bytes, uint64_t maxPixels,
                         const DecodeGate& gate) {
  if (auto err = checkFirstDirectory(bytes)) return *err;
  Source src{bytes, 0, {}};
  std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
  if (!options) return tracelib::OutOfMemoryError();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibraryAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, &src);
  // "m": no memory mapping, every read goes through readProc.
  TiffHandle tif(TIFFClientOpenExt("input", "rm", &src, readProc, writeProc, seekProc, closeProc,
                                   sizeProc, mapProc, unmapProc, options.get()));
  if (!tif) return tiffError(src, "not a readable TIFF file");

  const Page page = readPage(tif.get());
  const uint64_t w = page.w, h = page.h;
  if (w == 0 || h == 0) {
    return Error("tiff: invalid dimensions " + std::to_string(w) + "x" + std::to_string(h));
  }
  if (w * h > maxPixels) return imageTooLarge("tiff", w, h, maxPixels);
  const Result<uint64_t> largestChunk = checkChunks(tif.get(), bytes.size());
  if (!largestChunk) return largestChunk.error();

  const std::optional<PixelFormat> native = nativeForm(page);
  const PixelFormat form = native.value_or(PixelFormat::RGBA);
  const int orientation = native && page.orientation <= 8 ? page.orientation : 1;
  const bool swap = swapsSides(orientation);
  const uint64_t rowBytes = static_cast<uint64_t>(TIFFScanlineSize64(tif.get()));
  const uint64_t imageBytes = w * h * static_cast<uint64_t>(tracelib::bytesPerPixel(form));
  if (native && rowBytes * 8 < w * page.bits * page.samples) return Error("tiff: invalid row size");
  const Result<uint64_t> tileBytes =
      native ? tileBufferBytes(tif.get(), page, rowBytes) : Result<uint64_t>(uint64_t{0});
  if (!tileBytes) return tileBytes.error();
  // A compressed chunk and the stored rows (and a tile) beside the image, or
  // libtiff's raster; turning upright needs a second image.
  const uint64_t peak = largestChunk.value() +
                        (native ? rowBytes * h + tileBytes.value() : w * h * 4) +
                        imageBytes * (orientation != 1 ? 2 : 1);
  if (gate) {
    DecodeSize size{swap ? h : w, swap ? w : h, form, peak};
    size.pages = TIFFNumberOfDirectories(tif.get());
    if (auto refused = gate(size)) return *refused;
  }

  if (!native) return readThroughRgba(tif.get(), src, page);
  auto rows = readRows(tif.get(), src, page, rowBytes, tileBytes.value());
  if (!rows) return rows.error();
  auto img = convertRows(tif.get(), page, form, rows.value(), rowBytes);
  if (!img || orientation == 1) return img;
  return applyOrientation(std::move(img).value(), orientation);
}

}  // namespace imageio
