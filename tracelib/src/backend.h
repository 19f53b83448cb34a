// The backend registry: output formats under a name.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "companion.h"
#include "geometry.h"
#include "tracelib/centerline.h"
#include "tracelib/path.h"
#include "tracelib/render.h"

namespace tracelib::detail {

using backendStateFunc = std::function<int(const RenderConf&, OutputStream&)>;
using backendRenderFunc =
    std::function<int(const RenderConf&, OutputStream&, const Path*, const imgInfo&)>;
// Draws several colour layers onto one page.
using backendLayersFunc = std::function<int(const RenderConf&, OutputStream&,
                                            std::span<const RenderLayer>, const imgInfo&)>;

// Draws single strokes (centre lines) instead of filled outlines.
using backendStrokesFunc = std::function<int(
    const RenderConf&, OutputStream&, std::span<const Stroke>, const StrokeStyle&, const imgInfo&)>;

struct backend {
  std::string Name;
  BackendInfo Info;
  backendStateFunc Init;  // may be empty
  backendRenderFunc Render;
  backendStateFunc Term;            // may be empty
  backendLayersFunc Layers;         // may be empty: one layer per document only
  backendStrokesFunc Strokes = {};  // may be empty: no stroke drawings
};

class BackendRegistry {
 public:
  // A second registration of one name is a programming error: the program
  // stops with "already registered: " and the name.
  TRACELIB_COMPANION void registerBackend(backend b);
  // Null when the name is not registered.
  const backend* find(std::string_view name) const;

 private:
  std::map<std::string, backend, std::less<>> entries_;
};

// The library's registry, holding "svg". Further backends are added through
// backendRegistry() at program start-up only, before any rendering; after
// that it is read-only, so concurrent renders need no lock.
const BackendRegistry& backends();
TRACELIB_COMPANION BackendRegistry& backendRegistry();

// Render through the given registry.
Status renderWith(const BackendRegistry& registry, std::string_view name, RenderConf* conf,
                  OutputStream& out, const Path* paths, int width, int height);

Status renderLayersWith(const BackendRegistry& registry, std::string_view name, RenderConf* conf,
                        OutputStream& out, std::span<const RenderLayer> layers, int width,
                        int height);

Status renderStrokesWith(const BackendRegistry& registry, std::string_view name, RenderConf* conf,
                         OutputStream& out, std::span<const Stroke> strokes,
                         const StrokeStyle& style, int width, int height);

// name as a double-quoted string with backslash escapes.
std::string quoteName(std::string_view name);

}  // namespace tracelib::detail
