// The DXF writer: the "dxf" backend, a drawing in pixel units with y upward.
#pragma once

#include <span>

#include "geometry.h"
#include "tracelib/centerline.h"
#include "tracelib/path.h"
#include "tracelib/render.h"

namespace tracelib::detail {

// The largest distance of a flattened polyline from its curve, in drawing units.
inline constexpr double flattenTolerance = 0.05;

// Writes one complete R2000 drawing: a layer per distinct colour, named by
// its six hex digits, with the colour as true colour; each path one closed
// entity in stacking order. Always returns 0 (the caller checks the stream).
int page_dxf(const RenderConf& conf, OutputStream& out, std::span<const RenderLayer> layers,
             const imgInfo& info);

// One drawing of the strokes on one layer: each an open SPLINE (a closed one
// for a loop), or with Flatten an LWPOLYLINE; a dot is a POINT. No widths:
// the tool's own width applies.
int page_dxf_strokes(const RenderConf& conf, OutputStream& out, std::span<const Stroke> strokes,
                     const StrokeStyle& style, const imgInfo& info);

}  // namespace tracelib::detail
