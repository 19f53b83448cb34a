// Colour mode: from the decoded image to the written layered document.
#include "color_layers.h"

#include <utility>

#include "color_clusters.h"
#include "compose.h"
#include "layer_tracing.h"
#include "layers.h"
#include "messages.h"
#include "output.h"

namespace curvelle {

// Runs the colour phases in order: clusters, then each pixel assigned to one of the cluster keys,
// then layers built from that assignment and the same table. A failing step returns its error at
// once, before anything is traced or written. The assignment is moved into buildLayers, so it is
// not read again here.
tracelib::Status processColor(const tracelib::Image& image, const std::string& outputPath,
                              const tracelib::Config& config, const std::string& inputName,
                              const Options& options) {
  const Printer printer = getPrinter();
  auto table = collectColors(image, printer);
  if (!table) return table.error();
  auto assignment = assignPixels(image, table.value().keys(), options.blacklevel);
  if (!assignment) return assignment.error();
  LayerList list = buildLayers(std::move(assignment).value(), table.value(), options.forceBlack);

  const int64_t w = image.Bounds.width();
  const int64_t h = image.Bounds.height();
  // With no painted pixel the image's own area is passed instead, so a 100 x 50 image gives 5000
  // rather than zero.
  const int64_t total = list.paintedArea > 0 ? list.paintedArea : w * h;
  if (auto err = traceLayers(list.layers, total, config, options.bgDilation, printer)) return err;
  const std::string format = chooseFormat(options.format, outputPath);
  // SVG is written as one combined document; any other chosen format goes through renderLayered
  // with the flatten option.
  if (format == "svg") return renderCombinedSVG(outputPath, inputName, list.layers, w, h);
  return renderLayered(format, options.flatten, outputPath, inputName, list.layers, w, h);
}

}  // namespace curvelle
