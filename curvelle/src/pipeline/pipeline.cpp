#include "pipeline.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "centerline_mode.h"
#include "color_layers.h"
#include "imageio/black_level.h"
#include "imageio/decode.h"
#include "memory_budget.h"
#include "messages.h"
#include "output.h"
#include "tasks.h"
#include "terminal_text.h"
#include "upscale.h"

namespace curvelle {

namespace {

// What decoding gave: the image, or in binary mode its bitmap straight away
// where the format allows.
struct Decoded {
  tracelib::Image image;
  std::optional<tracelib::Bitmap> bitmap;
  // Set when the bitmap's rows are still to be decoded, so that tracing can
  // follow them (the bitmap is allocated, all white).
  std::unique_ptr<imageio::PngRowDecoder> pendingRows;
  // Gives back what the row decoder no longer holds (see decodeRows).
  std::function<void(uint64_t)> releaseDecoding;
};

tracelib::Error decodeFailure(const std::string& text) {
  return tracelib::Error(getPrinter().format("failed to decode image: %v", text));
}

// Reads the rest of the input, at most the input limit, into `bytes`, its
// buffer reserved from the run's budget before it is filled: a file's whole
// size at once, a stream in stages that double (each reserved with room for
// the copy that growing the buffer makes). Afterwards `reservation` holds the
// buffer.
tracelib::Status readWithinBudget(platform::InputFile& input, const std::string& inputName,
                                  std::string& bytes, MemoryReservation& reservation) {
  const uint64_t limit = inputLimit();
  const uint64_t size = input.sizeHint();
  // A file of known size: its bytes and one more, which finds the end.
  bool known = size > bytes.size();
  uint64_t stage = std::min(limit, known ? size + 1 : std::max<uint64_t>(kMiB, bytes.size() * 2));
  while (true) {
    const uint64_t need = known ? stage + 1 : 3 * stage;
    if (reservation.bytes() == 0) {
      tracelib::Result<MemoryReservation> taken = runMemoryBudget().reserve(need);
      if (!taken) return taken.error();
      reservation = std::move(taken).value();
    } else if (tracelib::Status err = reservation.resize(std::max(need, reservation.bytes()))) {
      return err;
    }
    tracelib::Result<bool> complete = platform::readUpTo(input, inputName, bytes, stage);
    if (!complete) return complete.error();
    if (complete.value()) break;
    if (stage >= limit) {
      return tracelib::Error(getPrinter().format("input is larger than the limit of %v MiB",
                                                 std::to_string(limit / kMiB)));
    }
    // Larger than it said, or a stream: on in stages.
    known = false;
    stage = std::min(limit, stage * 2);
  }
  return reservation.resize(bytes.capacity());
}

// Reads the input, at most the input limit, after checking from its first
// bytes that it is an image at all (a stream of zeros is refused at once).
// The decoder's allocations are reserved from the run's memory budget first:
// `reservation` holds them, and what thresholding adds, on success.
// toBitmap: the caller wants only the black-level bitmap. followRows: it can
// trace while the rows are decoded (see Decoded::pendingRows), which read
// the input from `bytes`.
tracelib::Result<Decoded> decodeInput(platform::InputFile& input, const std::string& inputName,
                                      const Options& options, MemoryReservation& reservation,
                                      bool toBitmap, bool followRows, std::string& bytes) {
  tracelib::Result<bool> complete =
      platform::readUpTo(input, inputName, bytes, imageio::kSignatureBytes);
  if (!complete) return complete.error();
  auto asSpan = [&bytes] {
    return std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  };
  if (!imageio::isKnownFormat(asSpan())) {
    const Printer& printer = getPrinter();
    return tracelib::Error(printer.format("unsupported image format: curvelle reads %v",
                                          printer.text(imageio::kReadableFormats)));
  }
  if (tracelib::Status err = readWithinBudget(input, inputName, bytes, reservation)) return *err;

  tracelib::Status refused;
  uint64_t pages = 1;
  const imageio::DecodeGate gate = [&](const imageio::DecodeSize& size) -> tracelib::Status {
    pages = size.pages;
    uint64_t need = 0;
    if (size.toBitmap) {
      // The file, the decoder's rows and the bitmap, all at once.
      need = bytes.size() + size.peakBytes + bitmapBytes(size.width, size.height);
    } else {
      const uint64_t image = imageBytes(size.format, size.width, size.height);
      // Thresholding holds the image and its bitmaps; colour mode a few of them.
      const uint64_t bitmaps = bitmapBytes(size.width, size.height) * (options.color ? 4 : 1);
      need = std::max(bytes.size() + size.peakBytes, image + bitmaps);
    }
    // The input's share becomes the decoder's, which holds the input too.
    refused = reservation.resize(std::max<uint64_t>(need, bytes.capacity()));
    return refused;
  };
  Decoded decoded;
  // What the decoder was granted beyond its rows goes back once they are
  // decoded; the input's share stays while the rows read it.
  decoded.releaseDecoding = [&reservation, &bytes](uint64_t n) {
    const uint64_t held = reservation.bytes();
    (void)reservation.resize(std::max<uint64_t>(held - std::min(n, held), bytes.capacity()));
  };
  if (toBitmap && imageio::isPngSignature(asSpan())) {
    auto decoder = std::make_unique<imageio::PngRowDecoder>();
    tracelib::Bitmap bm;
    tracelib::Result<bool> opened =
        decoder->open(asSpan(), options.blacklevel, imageio::kMaxDecodedPixels, gate, bm);
    if (refused) return *refused;
    if (!opened) return decodeFailure(opened.error().text());
    if (opened.value()) {
      // Tracing during decoding needs decomposition's working copy at once;
      // the paths are charged as they are found.
      const uint64_t working = traceBytes(static_cast<uint64_t>(bm.W), static_cast<uint64_t>(bm.H));
      const MemoryBudget& budget = runMemoryBudget();
      const bool fits =
          budget.inUse() <= budget.limit() && working <= budget.limit() - budget.inUse();
      if (followRows && fits && !reservation.resize(reservation.bytes() + working)) {
        decoded.pendingRows = std::move(decoder);
      } else if (tracelib::Status err = decoder->decodeRows(bm, {}, decoded.releaseDecoding)) {
        return decodeFailure(err->text());
      }
      decoded.bitmap = std::move(bm);
      return decoded;
    }
  }
  tracelib::Result<tracelib::Image> image =
      imageio::decodeImage(asSpan(), imageio::kMaxDecodedPixels, gate);
  if (refused) return *refused;
  if (!image) return decodeFailure(image.error().text());
  if (pages > 1) {
    // Only the first page is traced: say so, or the rest seem lost silently.
    // One write for the whole line, so parallel jobs' notices do not interleave.
    const std::string line =
        escapeControls(getPrinter().format("%v: TIFF with %v pages: traced the first",
                                           {inputName, std::to_string(pages)})) +
        '\n';
    std::cerr << line << std::flush;
  }
  decoded.image = std::move(image).value();
  return decoded;
}

// Traces `bm` while `rows` decodes it on a thread of its own. A decoding
// error wins over whatever tracing made of the rows before it.
tracelib::Result<tracelib::TraceResult> traceWhileDecoding(
    imageio::PngRowDecoder& rows, tracelib::Bitmap& bm, const tracelib::Config& config,
    MemoryReservation& reservation, const std::function<void(uint64_t)>& releaseDecoding) {
  tracelib::RowFeed feed(bm.H);
  tracelib::Status decodeStatus;
  auto decode = [&] {
    try {
      // The release comes before any row, so before tracing charges anything.
      decodeStatus = rows.decodeRows(
          bm, [&](int64_t n) { feed.publish(n); }, releaseDecoding);
    } catch (const std::bad_alloc&) {
      decodeStatus = tracelib::OutOfMemoryError();
    } catch (const std::exception& e) {
      decodeStatus = tracelib::Error(e.what());
    } catch (...) {  // must not end the program from this thread
      decodeStatus = tracelib::Error("decoding failed");
    }
    if (decodeStatus) {
      feed.abandon();
    } else {
      feed.publish(bm.H);  // every row, even if the decoder told of fewer
    }
  };
  TraceCharge charge(reservation);
  const tracelib::Config charged = charge.attachTo(config);
  std::optional<tracelib::TraceResult> traced;
  {
    std::jthread decoder;
    try {
      decoder = std::jthread(decode);
    } catch (const std::system_error&) {
      decode();  // no thread to spare: the rows first, then tracing
    }
    traced = tracelib::TraceFed(bm, feed, &charged);
  }  // joins the decoder
  if (decodeStatus) return decodeFailure(decodeStatus->text());
  if (traced->Err && charge.refusal()) return *charge.refusal();
  return std::move(*traced);
}

}  // namespace

uint64_t inputLimit() {
  static const uint64_t limit = byteSizeFromEnvironment("CURVELLE_INPUT_LIMIT", uint64_t{1} << 30);
  return limit;
}

tracelib::Status process(const std::string& outputPath, const tracelib::Config& config,
                         const std::string& inputName, platform::InputFile& input,
                         const Options& options, bool soleJob) {
  MemoryReservation reservation;
  const bool binary = !options.color && options.upscale <= 1;
  // One image alone in the run: decoding, decomposition and the curve stages
  // share the processors (with several, each job keeps its threads busy).
  const bool followRows = binary && soleJob && processorCount() > 1 && !options.centerline;
  tracelib::Config traceConfig = config;
  traceConfig.OverlapStages = soleJob && !options.color;
  std::string bytes;
  tracelib::Result<Decoded> decoded =
      decodeInput(input, inputName, options, reservation, binary, followRows, bytes);
  // The file's bytes are not needed once decoded; rows still to decode read them.
  if (!decoded || !decoded.value().pendingRows) std::string().swap(bytes);
  if (!decoded) return decoded.error();
  tracelib::RenderConf renderConf = tracelib::NewRenderConf();
  applyOutputOptions(renderConf, options, config);
  if (decoded.value().pendingRows) {
    tracelib::Bitmap& bm = *decoded.value().bitmap;
    tracelib::Result<tracelib::TraceResult> traced =
        traceWhileDecoding(*decoded.value().pendingRows, bm, traceConfig, reservation,
                           decoded.value().releaseDecoding);
    decoded.value().pendingRows.reset();
    std::string().swap(bytes);
    if (!traced) return traced.error();
    return renderTraced(outputPath, inputName, traced.value(), bm, renderConf,
                        chooseFormat(options.format, outputPath), reservation);
  }
  tracelib::Image& image = decoded.value().image;
  if (options.color) {
    return processColor(image, outputPath, config, inputName, options, reservation);
  }
  if (options.centerline && options.upscale > 1) {
    return traceCenterlineUpscaled(std::move(image), outputPath, config, inputName, options,
                                   reservation);
  }
  if (options.upscale > 1) {
    return traceUpscaled(std::move(image), outputPath, traceConfig, inputName, options,
                         reservation);
  }

  std::optional<tracelib::Bitmap>& bitmap = decoded.value().bitmap;
  if (!bitmap) {
    // The black-level test is pure, so bands of rows may be thresholded at once.
    tracelib::Result<tracelib::Bitmap> made = tracelib::BitmapFromImageParallel(
        image, imageio::blackLevelTest(options.blacklevel), config.Parallel);
    if (!made) return made.error();
    bitmap = std::move(made).value();
  }
  image = tracelib::Image();  // the pixels are not needed while tracing
  // The reservation becomes the bitmap and what tracing holds before it
  // finds any path (waiting for room if that is more); the paths are
  // charged as they are found.
  tracelib::Bitmap& bm = *bitmap;
  const uint64_t w = static_cast<uint64_t>(bm.W);
  const uint64_t h = static_cast<uint64_t>(bm.H);
  if (auto err = reservation.resize(
          bitmapBytes(w, h) + (options.centerline ? centerlineBytes(bm) : traceBytes(w, h)))) {
    return err;
  }
  if (options.centerline) {
    return traceCenterlineAndRender(outputPath, inputName, bm, renderConf, options,
                                    config.Parallel);
  }
  return traceAndRender(outputPath, traceConfig, inputName, bm, renderConf,
                        chooseFormat(options.format, outputPath), reservation);
}

void applyOutputOptions(tracelib::RenderConf& renderConf, const Options& options,
                        const tracelib::Config& config) {
  renderConf.Dxf.Flatten = options.flatten;
  renderConf.Svg.Parallel = config.Parallel;  // same document, formatted on both cores
}

tracelib::Status traceAndRender(const std::string& outputPath, const tracelib::Config& config,
                                const std::string& inputName, tracelib::Bitmap& bitmap,
                                tracelib::RenderConf& renderConf, const std::string& format,
                                MemoryReservation& reservation) {
  TraceCharge charge(reservation);
  const tracelib::Config charged = charge.attachTo(config);
  const tracelib::TraceResult traced = tracelib::TraceInPlace(bitmap, &charged);
  if (traced.Err && charge.refusal()) return *charge.refusal();
  return renderTraced(outputPath, inputName, traced, bitmap, renderConf, format, reservation);
}

tracelib::Status renderTraced(const std::string& outputPath, const std::string& inputName,
                              const tracelib::TraceResult& traced, const tracelib::Bitmap& bitmap,
                              tracelib::RenderConf& renderConf, const std::string& format,
                              MemoryReservation& reservation) {
  const Printer printer = getPrinter();
  // The library's errors in the user's language.
  if (traced.Err) return printer.translated(*traced.Err);
  if (bitmap.W > INT_MAX || bitmap.H > INT_MAX) return tracelib::Error("image too large to render");
  if (auto err = reservation.resize(reservation.bytes() + documentBytes(traced.Paths, format))) {
    return err;
  }

  const auto render = [&](tracelib::OutputStream& out) -> tracelib::Status {
    if (tracelib::Status err =
            tracelib::Render(format, &renderConf, out, traced.Paths.first(),
                             static_cast<int>(bitmap.W), static_cast<int>(bitmap.H))) {
      return printer.translated(*err);
    }
    return std::nullopt;
  };
  return renderToDestination(chooseDestination(outputPath, inputName, "." + format), render);
}

}  // namespace curvelle
