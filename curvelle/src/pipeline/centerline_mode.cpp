/*
 * Validates centre-line options, then traces a bitmap into single strokes and renders them to the
 * chosen destination. traceCenterlineUpscaled resamples the image into a larger bitmap, reserving
 * its memory with centerlineBytes as the estimate. It keeps the page at the image's size, drops
 * the pixels and passes the upscale factor on. traceCenterlineAndRender multiplies the settings
 * given in image pixels by that factor before tracing. Rendering is handed to renderToDestination
 * as a callback that writes into whatever stream it is given.
 */
#include "centerline_mode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "output.h"
#include "pipeline.h"
#include "tracelib/centerline.h"
#include "upscale.h"

namespace curvelle {

// With -c off nothing is checked, whatever the other flags say.
tracelib::Status checkCenterline(const Options& options, const Printer& printer) {
  if (!options.centerline) return std::nullopt;
  if (options.color) {
    return tracelib::Error(printer.text(
        "the -c/--centerline flag cannot be used with -C/--color; strokes are traced from black "
        "and white"));
  }
  // isfinite is needed because NaN slips past a plain comparison (NaN < 0 is false), and an
  // infinite width is refused with it.
  if (!std::isfinite(options.strokeWidth) || options.strokeWidth < 0) {
    return tracelib::Error(
        printer.format("invalid --stroke-width value %v: use a width of 0 or more pixels",
                       std::to_string(options.strokeWidth)));
  }
  return std::nullopt;
}

uint64_t centerlineBytes(const tracelib::Bitmap& bitmap) {
  // A byte grid, its distance field, marks and the peeling order: about 16
  // bytes a pixel.
  const auto pixels = static_cast<uint64_t>(bitmap.W + 2) * static_cast<uint64_t>(bitmap.H + 2);
  // Each side grows by 2 before multiplying: a 1000 by 1000 bitmap gives 1002 * 1002 * 16 =
  // 16,064,064 bytes; a product beyond 64 bits saturates instead of wrapping.
  return pixels > UINT64_MAX / 16 ? UINT64_MAX : pixels * 16;
}

tracelib::Status traceCenterlineAndRender(const std::string& outputPath,
                                          const std::string& inputName,
                                          const tracelib::Bitmap& bitmap,
                                          tracelib::RenderConf& renderConf, const Options& options,
                                          const tracelib::ParallelFor& parallel, int64_t scale) {
  const Printer printer = getPrinter();
  const auto factor = static_cast<double>(scale);
  tracelib::CenterlineConfig config;
  // The speck size is an area, so it grows by scale squared: turdsize 2 at -u 3 becomes 18; the
  // test against INT64_MAX / (scale * scale) clamps instead of overflowing.
  config.TurdSize =
      options.turdsize > INT64_MAX / (scale * scale) ? INT64_MAX : options.turdsize * scale * scale;
  // A tolerance is a length, so it grows by the factor alone.
  config.OptTolerance = options.opttolerance * factor;
  config.Parallel = parallel;
  const tracelib::CenterlineResult traced = tracelib::TraceCenterline(bitmap, &config);
  // The library's errors in the user's language.
  if (traced.Err) return printer.translated(*traced.Err);
  // The renderer takes int sizes, so larger bitmaps are refused before the casts below.
  if (bitmap.W > INT_MAX || bitmap.H > INT_MAX) return tracelib::Error("image too large to render");
  tracelib::StrokeStyle style;
  // Also a length: width 1.5 at -u 2 becomes 3 bitmap pixels.
  style.FixedWidth = options.strokeWidth * factor;
  const std::string format = chooseFormat(options.format, outputPath);
  // Captures traced, style and format by reference, so it is only valid during the
  // renderToDestination call below.
  const auto render = [&](tracelib::OutputStream& out) -> tracelib::Status {
    if (tracelib::Status err =
            tracelib::RenderStrokes(format, &renderConf, out, traced.Strokes, style,
                                    static_cast<int>(bitmap.W), static_cast<int>(bitmap.H))) {
      return printer.translated(*err);
    }
    return std::nullopt;
  };
  return renderToDestination(chooseDestination(outputPath, inputName, "." + format), render);
}

tracelib::Status traceCenterlineUpscaled(tracelib::Image image, const std::string& outputPath,
                                         const tracelib::Config& config,
                                         const std::string& inputName, const Options& options,
                                         MemoryReservation& reservation) {
  tracelib::Result<tracelib::Bitmap> bitmap =
      reserveUpscaledBitmap(image, options, config.Parallel, reservation, centerlineBytes);
  if (!bitmap) return bitmap.error();
  // The page keeps the image's size.
  tracelib::RenderConf renderConf = pageOfImage(image);
  applyOutputOptions(renderConf, options, config);
  image = tracelib::Image();  // the pixels are not needed while tracing
  // The upscale factor is the scale for the settings given in image pixels.
  return traceCenterlineAndRender(outputPath, inputName, bitmap.value(), renderConf, options,
                                  config.Parallel, options.upscale);
}

}  // namespace curvelle
