// Colour mode: outlines moved inward by half the stroke width that every
// shape is drawn with, so that fill and stroke together cover the traced
// area instead of reaching a quarter pixel over it.
#pragma once

#include "tracelib/path.h"

namespace curvelle {

// Half of the half-pixel stroke, in the tracer's pixel units.
inline constexpr double kStrokeInset = 0.25;

// Moves the outline towards its filled side by distance: a '+' outline
// shrinks, a '-' outline (a hole) grows. End points move along the bisector
// of their two tangents (the miter offset, clamped at sharp turns), control
// points along the normal at their own end, so tangent directions are kept.
// A shape thinner than a pixel line shrinks less, in proportion to its
// width; one that would still turn over takes half that, or stays.
void insetOutline(tracelib::Path& path, double distance);

// insetOutline for every path of the list.
void insetOutlines(tracelib::PathList& paths, double distance);

// The signed area enclosed by the curve (positive when it runs
// counter-clockwise with y upward), exact for its Bezier segments.
double curveArea(const tracelib::Curve& curve);

// The length of the curve, its Bezier segments measured along 16 chords each.
double curveLength(const tracelib::Curve& curve);

}  // namespace curvelle
