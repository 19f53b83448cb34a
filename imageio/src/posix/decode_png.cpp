// PNG decoding through libspng: raw samples, turned into the stored form by
// pngImageFromRaw.
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imageio/decode.h"
#include "png_forms.h"
#include "png_scanlines.h"
#include "size_limit.h"
#include "tracelib/large_buffers.h"

namespace imageio {
namespace {

using tracelib::Error;
using tracelib::Image;
using tracelib::NRGBA8;
using tracelib::Result;

// Chunks may be as long as the format allows; the memory that ancillary
// chunks may take is capped (they are not passed on anyway, see ChunkFilter).
constexpr size_t kChunkSizeLimit = size_t{0x7fffffff};
constexpr size_t kChunkCacheLimit = size_t{64} << 20;
// Larger image data is decoded row by row: inflated whole, it would outweigh
// everything else the trace holds, for a small share of the run's time.
constexpr uint64_t kWholeInflateLimit = uint64_t{32} << 20;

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

// The header, checked against the pixel limit and the amount of image data.
Result<spng_ihdr> openPng(spng_ctx* ctx, ChunkFilter& filter, uint64_t maxPixels) {
  spng_set_chunk_limits(ctx, kChunkSizeLimit, kChunkCacheLimit);
  if (int rc = spng_set_png_stream(ctx, ChunkFilter::read, &filter)) return pngError(rc);

  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx, &ihdr)) return pngError(rc);
  const uint64_t pixels = uint64_t{ihdr.width} * ihdr.height;
  if (pixels > maxPixels) {
    return imageTooLarge("png", ihdr.width, ihdr.height, maxPixels);
  }

  size_t rawSize = 0;
  if (int rc = spng_decoded_image_size(ctx, SPNG_FMT_RAW, &rawSize)) return pngError(rc);
  // Counted over the image-data chunks alone: padding elsewhere in the file
  // must not vouch for a declared size.
  if (rawSize / kMaxInflateRatio > filter.imageDataBytes()) {
    return Error("png: too little image data for " + std::to_string(ihdr.width) + "x" +
                 std::to_string(ihdr.height) + " pixels (file truncated or header corrupt)");
  }
  return ihdr;
}

// Reads the chunks before the image data: a broken one is reported as such
// (the decoder would only call its state unrecoverable afterwards).
Result<tracelib::PixelFormat> decodedForm(spng_ctx* ctx, const PngHeader& header) {
  spng_trns trns{};
  const int rc = spng_get_trns(ctx, &trns);
  if (rc != 0 && rc != SPNG_ECHUNKAVAIL) return pngError(rc);
  return pngDecodedForm(header, rc == 0);
}

// The raw rows of a plain file's image data inflated in one call, several
// times faster than libspng's pieces. False, with nothing decided, when the
// data does not inflate cleanly: libspng then decodes the file (and reports
// what is wrong with it) as for any other.
bool inflateWhole(std::span<const uint8_t> file, const PngImageData& plainData,
                  const PngHeader& header, std::vector<uint8_t>& raw) {
  std::optional<PngScanlines> lines = PngScanlines::inflate(file, plainData, header);
  if (!lines) return false;
  const auto rowBytes = static_cast<size_t>(pngRowBytes(header));
  for (uint32_t y = 0; y < header.height; ++y) {
    std::memcpy(raw.data() + y * rowBytes, lines->unfilterRow(y), rowBytes);
  }
  return true;
}

}  // namespace

Result<Image> decodePng(std::span<const uint8_t> bytes, uint64_t maxPixels,
                        const DecodeGate& gate) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return Error("out of memory");
  ChunkFilter filter(bytes);
  Result<spng_ihdr> opened = openPng(ctx.get(), filter, maxPixels);
  if (!opened) return opened.error();
  const spng_ihdr ihdr = opened.value();
  size_t rawSize = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RAW, &rawSize)) return pngError(rc);
  const PngHeader header{ihdr.width, ihdr.height, ihdr.bit_depth, ihdr.color_type};
  std::optional<PngImageData> plainData;
  if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
    plainData = findPlainImageData(bytes, header);
    if (plainData && plainData->workingBytes > kWholeInflateLimit) plainData.reset();
  }
  tracelib::PixelFormat form{};
  if (gate || plainData) {
    // Reads the chunks before the image data, reporting their faults as
    // libspng's decoding would.
    Result<tracelib::PixelFormat> decoded = decodedForm(ctx.get(), header);
    if (!decoded) return decoded.error();
    form = decoded.value();
  }
  if (gate) {
    const uint64_t imageSize =
        uint64_t{ihdr.width} * ihdr.height * static_cast<uint64_t>(tracelib::bytesPerPixel(form));
    // The whole data is held beside the raw rows while they are unfiltered
    // and is gone before the image is made; refused that room, libspng
    // decodes in the room asked for otherwise.
    if (plainData &&
        gate(DecodeSize{ihdr.width, ihdr.height, form,
                        rawSize + std::max<uint64_t>(imageSize, plainData->workingBytes)})) {
      plainData.reset();
    }
    if (!plainData) {
      if (auto err = gate(DecodeSize{ihdr.width, ihdr.height, form, rawSize + imageSize})) {
        return *err;
      }
    }
  }
  std::vector<uint8_t> data;
  tracelib::ReserveLarge(data, rawSize);
  data.resize(rawSize);
  // Raw samples: big-endian, low bit depths packed; transparency applied later.
  // A plain file's data ends in an end marker that ends the file (checked
  // when it was found), so only libspng's way has chunks left to read.
  if (!plainData || !inflateWhole(bytes, *plainData, header, data)) {
    if (int rc = spng_decode_image(ctx.get(), data.data(), data.size(), SPNG_FMT_RAW, 0)) {
      return pngError(rc);
    }
    // Read on to the end marker so that a file cut after its image data is refused too.
    if (int rc = spng_decode_chunks(ctx.get())) return pngError(rc);
  }

  Result<PngColors> colors = colorsOf(ctx.get(), ihdr);
  if (!colors) return colors.error();
  return pngImageFromRaw(header, colors.value(), data);
}

struct PngRowDecoder::State {
  Ctx ctx;
  std::span<const uint8_t> bytes;
  ChunkFilter filter;
  PngHeader header;
  size_t rowBytes = 0;
  std::optional<PngRowJudge> judge;
  // Set when the image data may be inflated whole (libspng stays ready to
  // decode the rows should that fail).
  std::optional<PngImageData> plainData;
  State(spng_ctx* c, std::span<const uint8_t> file) : ctx(c), bytes(file), filter(file) {}
};

namespace {

// The rows of inflated scanlines, judged and told as the row-by-row decoder
// judges and tells them.
tracelib::Status judgeScanlines(PngScanlines& lines, PngRowJudge& judge, tracelib::Bitmap& out,
                                const std::function<void(int64_t)>& rowsDone) {
  bool indicesInRange = true;
  const auto height = static_cast<uint32_t>(out.H);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* raw = lines.unfilterRow(y);
    tracelib::Word* words = out.Map.data() + (out.H - 1 - int64_t{y}) * out.Dy;
    if (indicesInRange && !judge.judge(raw, words)) indicesInRange = false;
    const int64_t done = int64_t{y} + 1;
    if (rowsDone && (done % PngRowDecoder::kRowsPerReport == 0 || done == out.H)) rowsDone(done);
  }
  if (!indicesInRange) return Error("png: palette index out of range");
  return std::nullopt;
}

}  // namespace

PngRowDecoder::PngRowDecoder() = default;
PngRowDecoder::~PngRowDecoder() = default;

Result<bool> PngRowDecoder::open(std::span<const uint8_t> bytes, double level,
                                 uint64_t maxPixels, const DecodeGate& gate,
                                 tracelib::Bitmap& out) {
  spng_ctx* raw = spng_ctx_new(0);
  if (raw == nullptr) return Error("out of memory");
  state_ = std::make_unique<State>(raw, bytes);
  spng_ctx* ctx = state_->ctx.get();
  Result<spng_ihdr> opened = openPng(ctx, state_->filter, maxPixels);
  if (!opened) return opened.error();
  const spng_ihdr ihdr = opened.value();
  // Interlaced rows arrive in passes over the whole image.
  if (ihdr.interlace_method != SPNG_INTERLACE_NONE) return false;
  state_->header = PngHeader{ihdr.width, ihdr.height, ihdr.bit_depth, ihdr.color_type};
  state_->rowBytes = static_cast<size_t>(pngRowBytes(state_->header));
  Result<tracelib::PixelFormat> decoded = decodedForm(ctx, state_->header);
  if (!decoded) return decoded.error();
  const tracelib::PixelFormat form = decoded.value();
  state_->plainData = findPlainImageData(bytes, state_->header);
  if (state_->plainData && state_->plainData->workingBytes > kWholeInflateLimit) {
    state_->plainData.reset();
  }
  if (gate) {
    // One raw row and one converted row besides the bitmap.
    const uint64_t rows =
        state_->rowBytes +
        uint64_t{ihdr.width} * static_cast<uint64_t>(tracelib::bytesPerPixel(form));
    // Inflating the data whole needs room for all of it; refused that, the
    // rows are decoded one by one in the room they need.
    if (state_->plainData && gate(DecodeSize{ihdr.width, ihdr.height, form,
                                             rows + state_->plainData->workingBytes, true})) {
      state_->plainData.reset();
    }
    if (!state_->plainData) {
      if (auto err = gate(DecodeSize{ihdr.width, ihdr.height, form, rows, true})) return *err;
    }
  }
  if (int rc = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE)) {
    return pngError(rc);
  }
  Result<PngColors> colors = colorsOf(ctx, ihdr);
  if (!colors) return colors.error();
  state_->judge.emplace(state_->header, colors.value(), level);
  Result<tracelib::Bitmap> made = tracelib::NewBitmap(ihdr.width, ihdr.height);
  if (!made) return made.error();
  out = std::move(made).value();
  return true;
}

tracelib::Status PngRowDecoder::decodeRows(tracelib::Bitmap& out,
                                           const std::function<void(int64_t)>& rowsDone,
                                           const std::function<void(uint64_t)>& released) {
  if (state_->plainData) {
    const uint64_t held = state_->plainData->workingBytes;
    std::optional<PngScanlines> lines =
        PngScanlines::inflate(state_->bytes, *state_->plainData, state_->header);
    state_->plainData.reset();
    // The inflated data's share goes back before the first row is told, so
    // that tracing meets the budget it meets behind the row-by-row decoder.
    // The data itself stays until its last row is unfiltered, a few
    // milliseconds on, while tracing has taken little yet.
    if (released) released(held);
    if (lines) return judgeScanlines(*lines, *state_->judge, out, rowsDone);
  }
  spng_ctx* ctx = state_->ctx.get();
  std::vector<uint8_t> row(state_->rowBytes);
  // As with the whole image, a palette index out of range is reported only
  // once the file has proved sound.
  bool indicesInRange = true;
  int64_t done = 0;
  int rc = 0;
  do {
    spng_row_info info{};
    rc = spng_get_row_info(ctx, &info);
    if (rc) break;
    rc = spng_decode_row(ctx, row.data(), row.size());
    if (rc != 0 && rc != SPNG_EOI) break;
    tracelib::Word* words = out.Map.data() + (out.H - 1 - int64_t{info.row_num}) * out.Dy;
    if (indicesInRange && !state_->judge->judge(row.data(), words)) indicesInRange = false;
    // Told in batches: each call may wake a waiting reader.
    if (rowsDone && (++done % kRowsPerReport == 0 || rc == SPNG_EOI)) rowsDone(done);
  } while (rc == 0);
  if (rc != SPNG_EOI) return pngError(rc);
  if (int end = spng_decode_chunks(ctx)) return pngError(end);
  if (!indicesInRange) return Error("png: palette index out of range");
  return std::nullopt;
}

Result<std::optional<tracelib::Bitmap>> decodePngBitmap(std::span<const uint8_t> bytes,
                                                        double level, uint64_t maxPixels,
                                                        const DecodeGate& gate) {
  PngRowDecoder decoder;
  tracelib::Bitmap bm;
  Result<bool> opened = decoder.open(bytes, level, maxPixels, gate, bm);
  if (!opened) return opened.error();
  if (!opened.value()) return std::optional<tracelib::Bitmap>{};
  if (tracelib::Status err = decoder.decodeRows(bm, {})) return *err;
  return std::optional<tracelib::Bitmap>(std::move(bm));
}

}  // namespace imageio
