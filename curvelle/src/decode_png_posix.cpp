// PNG decoding through libspng: raw samples, turned into the stored form by
// pngImageFromRaw.
#include <spng.h>

#include <memory>
#include <string>

#include "decode.h"
#include "png_forms.h"

namespace curvelle {
namespace {

using tracelib::Error;
using tracelib::Image;
using tracelib::NRGBA8;
using tracelib::Result;

// Deflate expands at most 1032-fold, so larger image data cannot come from
// this many bytes: such a file is truncated, and we refuse it before
// allocating for its declared size.
constexpr uint64_t kMaxInflateRatio = 1032;

// Chunks may be as long as the format allows; the memory that ancillary
// chunks (text, ICC profiles) may take is capped.
constexpr size_t kChunkSizeLimit = size_t{0x7fffffff};
constexpr size_t kChunkCacheLimit = size_t{64} << 20;

struct CtxDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

Error pngError(int code) {
  if (code == SPNG_IO_EOF || code == SPNG_EOF) return Error("png: file truncated");
  return Error(std::string("png: ") + spng_strerror(code));
}

Result<PngColors> colorsOf(spng_ctx* ctx, const spng_ihdr& ihdr) {
  PngColors colors;
  spng_trns trns{};
  const bool hasTrns = spng_get_trns(ctx, &trns) == 0;
  if (ihdr.color_type == kPngIndexed) {
    spng_plte plte{};
    if (int rc = spng_get_plte(ctx, &plte)) return pngError(rc);
    colors.palette.resize(plte.n_entries);
    for (uint32_t i = 0; i < plte.n_entries; ++i) {
      const uint8_t a = hasTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
      colors.palette[i] =
          NRGBA8{plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue, a};
    }
  } else if (hasTrns) {
    colors.hasKey = true;
    colors.keyGray = trns.gray;
    colors.keyRed = trns.red;
    colors.keyGreen = trns.green;
    colors.keyBlue = trns.blue;
  }
  return colors;
}

}  // namespace

Result<Image> decodePng(std::span<const uint8_t> bytes, uint64_t maxPixels) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return Error("png: out of memory");
  spng_set_chunk_limits(ctx.get(), kChunkSizeLimit, kChunkCacheLimit);
  if (int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) return pngError(rc);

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
  if (rawSize / kMaxInflateRatio > bytes.size()) {
    return Error("png: too little image data for " + std::to_string(ihdr.width) + "x" +
                 std::to_string(ihdr.height) + " pixels (file truncated or header corrupt)");
  }
  std::vector<uint8_t> data(rawSize);
  // Raw samples: big-endian, low bit depths packed; transparency applied later.
  if (int rc = spng_decode_image(ctx.get(), data.data(), data.size(), SPNG_FMT_RAW, 0)) {
    return pngError(rc);
  }
  // Read on to the end marker so that a file cut after its image data is refused too.
  if (int rc = spng_decode_chunks(ctx.get())) return pngError(rc);

  Result<PngColors> colors = colorsOf(ctx.get(), ihdr);
  if (!colors) return colors.error();
  const PngHeader header{ihdr.width, ihdr.height, ihdr.bit_depth, ihdr.color_type};
  return pngImageFromRaw(header, colors.value(), data);
}

}  // namespace curvelle
