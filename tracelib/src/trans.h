// Coordinate frames: where the picture's path coordinates land on the page.
#pragma once

#include <array>

#include "tracelib/path.h"

namespace tracelib::detail {

struct transT {
  std::array<double, 2> Bb{};    // width and height of the bounding box, output units
  std::array<double, 2> Orig{};  // origin of path coordinates inside the box
  std::array<double, 2> X{};     // output vector of one path unit along x
  std::array<double, 2> Y{};     // output vector of one path unit along y
  double Scalex = 0;             // path to output scale along x, rotation excluded
  double Scaley = 0;
};

transT trans_from_rect(double w, double h);
void trans_rescale(transT& t, double s);
// A negative size mirrors the picture inside a box of positive size.
void trans_scale_to_size(transT& t, double w, double h);
// Counter-clockwise by a degrees; the new box is the upright hull of the old one.
void trans_rotate(transT& t, double a);
// Shrinks the box to the drawn curves; no change when there are none.
void trans_tighten(transT& t, const Path* paths);

}  // namespace tracelib::detail
