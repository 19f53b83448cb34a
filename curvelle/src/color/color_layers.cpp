// Colour mode: from the decoded image to the written layered document.
#include "color_layers.h"

#include <cstdint>
#include <utility>

#include "color_clusters.h"
#include "compose.h"
#include "layer_tracing.h"
#include "layers.h"
#include "messages.h"
#include "outline_inset.h"
#include "output.h"
#include "tasks.h"

namespace curvelle {

tracelib::Status processColor(const tracelib::Image& image, const std::string& outputPath,
                              const tracelib::Config& config, const std::string& inputName,
                              const Options& options) {
  MemoryReservation unbudgeted;
  return processColor(image, outputPath, config, inputName, options, unbudgeted);
}

tracelib::Status processColor(const tracelib::Image& image, const std::string& outputPath,
                              const tracelib::Config& config, const std::string& inputName,
                              const Options& options, MemoryReservation& job) {
  const Printer printer = getPrinter();
  auto table = collectColors(image, printer);
  if (!table) return table.error();
  const auto uw = static_cast<uint64_t>(image.Bounds.width());
  const auto uh = static_cast<uint64_t>(image.Bounds.height());
  // Beside the image, the assignment holds one label byte per pixel, the
  // labels of each cell and four image-sized bitmaps.
  const uint64_t labelBytes = uw * uh + LabelCells::bytesFor(uw, uh, table.value().keys().size()) +
                              bitmapBytes(uw, uh);
  if (auto err = job.resize(imageBytes(image.Format, uw, uh) + labelBytes + 4 * bitmapBytes(uw, uh))) {
    return err;
  }
  auto assignment = assignPixels(image, table.value().keys(), options.blacklevel);
  if (!assignment) return assignment.error();
  LayerList list = buildLayers(std::move(assignment).value(), table.value(), options.forceBlack);

  const int64_t w = image.Bounds.width();
  const int64_t h = image.Bounds.height();
  const int64_t total = list.paintedArea > 0 ? list.paintedArea : w * h;
  LayerBudget budget(job);
  if (auto err =
          traceLayers(list.layers, list.labels, total, config, options.bgDilation, printer, budget)) {
    return err;
  }
  list.labels = LabelImage{};
  budget.shrink(labelBytes);
  const std::string format = chooseFormat(options.format, outputPath);
  // SVG and PDF draw every shape with a half-pixel stroke of its own colour,
  // which hides seams between stacked layers; inset by half of it, fill and
  // stroke end on the traced edge instead of a quarter pixel over the layers
  // below. A DXF drawing has no stroke: its outlines stay on the traced edge.
  if (format != "dxf") {
    parallelFor(static_cast<int64_t>(list.layers.size()), [&](int64_t i) {
      insetOutlines(list.layers[static_cast<size_t>(i)].paths, kStrokeInset);
    });
  }
  if (format == "svg") return renderCombinedSVG(outputPath, inputName, list.layers, w, h);
  return renderLayered(format, options.flatten, outputPath, inputName, list.layers, w, h);
}

}  // namespace curvelle
