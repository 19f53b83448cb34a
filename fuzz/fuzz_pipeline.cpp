// Fuzzes the single-image pipeline: decode, threshold at the default black
// level, trace and render the SVG document into memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "targets.h"
#include "tracelib/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  curvelle::fuzz::fuzzPipeline({data, size}, [](const tracelib::Path* paths, int w, int h) {
    std::string svg;
    tracelib::StringOutput out(svg);
    tracelib::RenderConf conf = tracelib::NewRenderConf();
    if (tracelib::Render("svg", &conf, out, paths, w, h)) std::abort();
  });
  return 0;
}
