#include <mutex>

#include "backend.h"
#include "backend_dxf.h"
#include "backend_pdf.h"
#include "tracelib/formats.h"

namespace tracelib {

namespace {

// A single-layer render is the layered one with the settings' colour.
detail::backendRenderFunc oneLayer(detail::backendLayersFunc layers) {
  return [layers](const RenderConf& conf, OutputStream& out, const Path* paths,
                  const detail::imgInfo& info) {
    const RenderLayer layer{paths, conf.Color};
    return layers(conf, out, std::span(&layer, 1), info);
  };
}

}  // namespace

void RegisterFormatBackends() {
  static std::once_flag once;
  std::call_once(once, [] {
    detail::BackendRegistry& r = detail::backendRegistry();
    // Points: 1 pixel = 1 point at the default 72 pixels per inch.
    r.registerBackend({"pdf", BackendInfo{false, false}, nullptr, oneLayer(detail::page_pdf),
                       nullptr, detail::page_pdf, detail::page_pdf_strokes});
    r.registerBackend({"dxf", BackendInfo{false, true}, nullptr, oneLayer(detail::page_dxf),
                       nullptr, detail::page_dxf, detail::page_dxf_strokes});
  });
}

}  // namespace tracelib
