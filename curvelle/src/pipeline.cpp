#include "pipeline.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "black_level.h"
#include "color_layers.h"
#include "decode.h"
#include "memory_budget.h"
#include "messages.h"
#include "output.h"
#include "upscale.h"

namespace curvelle {

namespace {

// What decoding gave: the image, or in binary mode its bitmap straight away
// where the format allows.
struct Decoded {
  tracelib::Image image;
  std::optional<tracelib::Bitmap> bitmap;
};

// Reads the input, at most the input limit, after checking from its first
// bytes that it is an image at all (a stream of zeros is refused at once).
// The decoder's allocations are reserved from the run's memory budget first:
// `reservation` holds them, and what thresholding adds, on success.
// toBitmap: the caller wants only the black-level bitmap.
tracelib::Result<Decoded> decodeInput(platform::InputFile& input, const std::string& inputName,
                                      const Options& options, MemoryReservation& reservation,
                                      bool toBitmap) {
  const Printer printer = getPrinter();
  auto decodeError = [&](const std::string& text) {
    return tracelib::Error(printer.format("failed to decode image: %v", text));
  };
  std::string bytes;
  tracelib::Result<bool> complete = platform::readUpTo(input, inputName, bytes, kSignatureBytes);
  if (!complete) return complete.error();
  auto asSpan = [&bytes] {
    return std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  };
  if (!isKnownFormat(asSpan())) return decodeError("image: unknown format");
  const uint64_t limit = inputLimit();
  complete = platform::readUpTo(input, inputName, bytes, limit);
  if (!complete) return complete.error();
  if (!complete.value()) {
    return tracelib::Error(
        printer.format("input is larger than the limit of %v MiB", std::to_string(limit / kMiB)));
  }

  tracelib::Status refused;
  const DecodeGate gate = [&](const DecodeSize& size) -> tracelib::Status {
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
    tracelib::Result<MemoryReservation> taken = runMemoryBudget().reserve(need);
    if (!taken) {
      refused = taken.error();
      return refused;
    }
    reservation = std::move(taken).value();
    return std::nullopt;
  };
  Decoded decoded;
  if (toBitmap && isPngSignature(asSpan())) {
    tracelib::Result<std::optional<tracelib::Bitmap>> bitmap =
        decodePngBitmap(asSpan(), options.blacklevel, kMaxDecodedPixels, gate);
    if (refused) return *refused;
    if (!bitmap) return decodeError(bitmap.error().text());
    if (bitmap.value()) {
      decoded.bitmap = std::move(bitmap).value();
      return decoded;
    }
  }
  tracelib::Result<tracelib::Image> image = decodeImage(asSpan(), kMaxDecodedPixels, gate);
  if (refused) return *refused;
  if (!image) return decodeError(image.error().text());
  decoded.image = std::move(image).value();
  return decoded;
}

}  // namespace

uint64_t inputLimit() {
  static const uint64_t limit = byteSizeFromEnvironment("CURVELLE_INPUT_LIMIT", uint64_t{1} << 30);
  return limit;
}

tracelib::Status process(const std::string& outputPath, const tracelib::Config& config,
                         const std::string& inputName, platform::InputFile& input,
                         const Options& options) {
  MemoryReservation reservation;
  const bool binary = !options.color && options.upscale <= 1;
  tracelib::Result<Decoded> decoded = decodeInput(input, inputName, options, reservation, binary);
  if (!decoded) return decoded.error();
  tracelib::Image& image = decoded.value().image;
  if (options.color) {
    return processColor(image, outputPath, config, inputName, options, reservation);
  }
  if (options.upscale > 1) {
    return traceUpscaled(std::move(image), outputPath, config, inputName, options, reservation);
  }

  std::optional<tracelib::Bitmap>& bitmap = decoded.value().bitmap;
  if (!bitmap) {
    // The black-level test is pure, so bands of rows may be thresholded at once.
    tracelib::Result<tracelib::Bitmap> made = tracelib::BitmapFromImageParallel(
        image, blackLevelTest(options.blacklevel), config.Parallel);
    if (!made) return made.error();
    bitmap = std::move(made).value();
  }
  image = tracelib::Image();  // the pixels are not needed while tracing
  // Now that the outlines are known, the reservation becomes what tracing
  // them will take (waiting for room if that is more).
  const tracelib::Bitmap& bm = *bitmap;
  if (auto err = reservation.resize(
          bitmapBytes(static_cast<uint64_t>(bm.W), static_cast<uint64_t>(bm.H)) + traceBytes(bm))) {
    return err;
  }
  tracelib::RenderConf renderConf = tracelib::NewRenderConf();
  renderConf.Flatten = options.flatten;
  renderConf.Parallel = config.Parallel;  // same document, formatted on both cores
  return traceAndRender(outputPath, config, inputName, bm, renderConf,
                        chooseFormat(options.format, outputPath));
}

tracelib::Status traceAndRender(const std::string& outputPath, const tracelib::Config& config,
                                const std::string& inputName, const tracelib::Bitmap& bitmap,
                                tracelib::RenderConf& renderConf, const std::string& format) {
  const Printer printer = getPrinter();
  const tracelib::TraceResult traced = tracelib::Trace(bitmap, &config);
  // The library's own texts double as message keys; any other passes unchanged.
  if (traced.Err) return tracelib::Error(printer.text(traced.Err->text()));
  if (bitmap.W > INT_MAX || bitmap.H > INT_MAX) return tracelib::Error("image too large to render");

  // Rendered completely into memory first: a document is written whole or not at all.
  std::string document;
  tracelib::StringOutput out(document);
  if (tracelib::Status err =
          tracelib::Render(format, &renderConf, out, traced.Paths.first(),
                           static_cast<int>(bitmap.W), static_cast<int>(bitmap.H))) {
    return tracelib::Error(printer.text(err->text()));
  }
  return writeDocument(chooseDestination(outputPath, inputName, "." + format), document);
}

}  // namespace curvelle
