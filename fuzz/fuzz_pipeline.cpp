// Fuzzes the single-image pipeline: decode, threshold at the default black
// level, trace and render the document into memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check_image.h"
#include "decode.h"
#include "tracelib/bitmap.h"
#include "tracelib/render.h"
#include "tracelib/trace.h"

namespace {

// Tracing time grows with the area; the decoders' own targets cover larger images.
constexpr uint64_t kMaxTracedPixels = uint64_t{1} << 20;

bool blackAtDefaultLevel(const tracelib::ColorValue& c) {
  const tracelib::RGBA64Color p = c.toRGBA64();
  const double sum = static_cast<double>(p.R) + static_cast<double>(p.G) + static_cast<double>(p.B);
  return p.A >= 0x8000 && sum <= 3 * 0.5 * 65535;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto img = curvelle::decodeImage({data, size}, kMaxTracedPixels);
  if (!img.ok()) return 0;
  curvelle::fuzz::checkImage(img.value());

  auto bitmap = tracelib::BitmapFromImage(img.value(), blackAtDefaultLevel);
  if (!bitmap.ok()) return 0;
  const tracelib::Config config = tracelib::DefaultConfig();
  tracelib::TraceResult traced = tracelib::Trace(bitmap.value(), &config);
  if (traced.Err) return 0;

  std::string svg;
  tracelib::StringOutput out(svg);
  tracelib::RenderConf conf = tracelib::NewRenderConf();
  tracelib::Render("svg", &conf, out, traced.Paths.first(), static_cast<int>(bitmap.value().W),
                   static_cast<int>(bitmap.value().H));
  return 0;
}
