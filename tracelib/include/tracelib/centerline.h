// Centre-line tracing: line art in, single strokes along the middle of its
// lines out (for plotters, engravers and cutters, which follow a line once).
//
// Coordinates are those of the outline tracer (tracelib/path.h): pixel units,
// origin at the lower-left corner, y upward.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tracelib/bitmap.h"
#include "tracelib/error.h"
#include "tracelib/export.h"
#include "tracelib/parallel.h"
#include "tracelib/path.h"
#include "tracelib/render.h"

namespace tracelib {

// One cubic Bezier piece, starting where the previous one ended.
struct StrokeSegment {
  DPoint C1;
  DPoint C2;
  DPoint End;
};

// A run of line between two ends or junctions, or a loop without junction.
// Strokes that meet at a junction share its point exactly. A dot has no
// segments.
struct Stroke {
  DPoint Start;
  std::vector<StrokeSegment> Segments;
  bool Closed = false;  // a loop: the last segment ends at Start
  double Width = 0;     // mean width of the drawn line, in pixels
};

struct CenterlineConfig {
  // Black specks and white pinholes of at most this many pixels are ignored.
  int64_t TurdSize = 2;
  // How far the curves may stray from the measured centre points, in pixels
  // (at least 0.05).
  double OptTolerance = 0.2;
  // Optional: when set, the stages may run through it. The result is
  // identical to the sequential one.
  ParallelFor Parallel;
};

struct CenterlineResult {
  std::vector<Stroke> Strokes;
  Status Err;  // "out of memory" or "tracing failed"; no strokes then
};

// config == nullptr uses the defaults above. Reads its arguments only;
// re-entrant.
TRACELIB_EXPORT CenterlineResult TraceCenterline(const Bitmap& bitmap,
                                                 const CenterlineConfig* config = nullptr);

// How strokes are drawn.
struct StrokeStyle {
  // Every stroke this wide (in pixels) instead of its measured width; 0: measured.
  double FixedWidth = 0;
};

// Renders strokes through a backend that draws strokes ("svg", and "pdf" and
// "dxf" once tracelib/formats.h registered them); otherwise like Render.
TRACELIB_EXPORT Status RenderStrokes(std::string_view backend, RenderConf* conf, OutputStream& out,
                                     std::span<const Stroke> strokes, const StrokeStyle& style,
                                     int width, int height);

}  // namespace tracelib
