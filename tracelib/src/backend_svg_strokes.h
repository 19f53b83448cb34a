// The SVG writer for centre-line strokes.
#pragma once

#include <span>

#include "geometry.h"
#include "tracelib/centerline.h"
#include "tracelib/render.h"

namespace tracelib::detail {

// One document: unfilled paths in the settings' colour with round caps and
// joins, in a group per stroke width. Always returns 0 (the caller checks
// the stream).
int page_svg_strokes(const RenderConf& conf, OutputStream& out, std::span<const Stroke> strokes,
                     const StrokeStyle& style, const imgInfo& info);

}  // namespace tracelib::detail
