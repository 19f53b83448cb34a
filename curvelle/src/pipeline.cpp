#include "pipeline.h"

#include <climits>
#include <limits>
#include <span>
#include <cstdint>
#include <vector>

#include "black_level.h"
#include "color_layers.h"
#include "decode.h"
#include "messages.h"
#include "output.h"

namespace curvelle {

namespace {

tracelib::Result<tracelib::Image> decodeInput(platform::InputFile& input,
                                              const std::string& inputName,
                                              const Printer& printer) {
  std::string bytes;
  tracelib::Result<bool> complete =
      platform::readUpTo(input, inputName, bytes, std::numeric_limits<uint64_t>::max());
  if (!complete) return complete.error();
  tracelib::Result<tracelib::Image> image = decodeImage(
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (!image) {
    return tracelib::Error(printer.format("failed to decode image: %v", image.error().text()));
  }
  return image;
}

}  // namespace

tracelib::Status process(const std::string& outputPath, const tracelib::Config& config,
                         const std::string& inputName, platform::InputFile& input,
                         const Options& options) {
  const Printer printer = getPrinter();
  tracelib::Result<tracelib::Image> image = decodeInput(input, inputName, printer);
  if (!image) return image.error();
  if (options.color) return processColor(image.value(), outputPath, config, inputName, options);

  // The black-level test is pure, so bands of rows may be thresholded at once.
  tracelib::Result<tracelib::Bitmap> bitmap = tracelib::BitmapFromImageParallel(
      image.value(), blackLevelTest(options.blacklevel), config.Parallel);
  if (!bitmap) return bitmap.error();
  image.value() = tracelib::Image();  // the pixels are not needed while tracing
  tracelib::RenderConf renderConf = tracelib::NewRenderConf();
  return traceAndRender(outputPath, config, inputName, bitmap.value(), renderConf);
}

tracelib::Status traceAndRender(const std::string& outputPath, const tracelib::Config& config,
                                const std::string& inputName, const tracelib::Bitmap& bitmap,
                                tracelib::RenderConf& renderConf) {
  const Printer printer = getPrinter();
  const tracelib::TraceResult traced = tracelib::Trace(bitmap, &config);
  // The library's own texts double as message keys; any other passes unchanged.
  if (traced.Err) return tracelib::Error(printer.text(traced.Err->text()));
  if (bitmap.W > INT_MAX || bitmap.H > INT_MAX) return tracelib::Error("image too large to render");

  // Rendered completely into memory first: a document is written whole or not at all.
  std::string document;
  tracelib::StringOutput out(document);
  if (tracelib::Status err =
          tracelib::Render("svg", &renderConf, out, traced.Paths.first(),
                           static_cast<int>(bitmap.W), static_cast<int>(bitmap.H))) {
    return err;
  }
  return writeDocument(chooseDestination(outputPath, inputName), document);
}

}  // namespace curvelle
