/*
 * Keeps an affine frame that puts path point p at Orig + p.x·X + p.y·Y inside an upright box of
 * size Bb. Each function edits the frame in place and moves the origin so the picture stays in a
 * box that starts at zero. The calls compose, so their order decides the result.
 */
#include "trans.h"

#include <algorithm>
#include <cmath>

#include "bbox.h"

namespace tracelib::detail {

transT trans_from_rect(double w, double h) {
  transT t;
  t.Bb = {w, h};
  t.Orig = {0, 0};
  t.X = {1, 0};
  t.Y = {0, 1};
  t.Scalex = 1;
  t.Scaley = 1;
  return t;
}

void trans_rescale(transT& t, double s) {
  for (int j = 0; j < 2; ++j) {
    t.Bb[j] *= s;
    t.Orig[j] *= s;
    t.X[j] *= s;
    t.Y[j] *= s;
  }
  t.Scalex *= s;
  t.Scaley *= s;
}

void trans_scale_to_size(transT& t, double w, double h) {
  const double xs = w / t.Bb[0];
  const double ys = h / t.Bb[1];
  t.Bb = {w, h};
  t.Orig[0] *= xs;
  t.X[0] *= xs;
  t.Y[0] *= xs;
  t.Scalex *= xs;
  t.Orig[1] *= ys;
  t.X[1] *= ys;
  t.Y[1] *= ys;
  t.Scaley *= ys;
  // With a box 10 wide and w = -20, xs = -2 sends path x 0 and 10 to 0 and -20. Adding 20 to the
  // origin puts them at 20 and 0 in a box 20 wide.
  if (w < 0) {
    t.Orig[0] -= w;
    t.Bb[0] = -w;
  }
  if (h < 0) {
    t.Orig[1] -= h;
    t.Bb[1] = -h;
  }
}

void trans_rotate(transT& t, double a) {
  const double r = a / 180 * 3.141592653589793;
  const double s = std::sin(r);
  const double c = std::cos(r);
  const double x0 = c * t.Bb[0];
  const double x1 = s * t.Bb[0];
  const double y0 = -s * t.Bb[1];
  const double y1 = c * t.Bb[1];
  t.Bb = {std::fabs(x0) + std::fabs(y0), std::fabs(x1) + std::fabs(y1)};
  const double o0 = -std::min(x0, 0.0) - std::min(y0, 0.0);
  const double o1 = -std::min(x1, 0.0) - std::min(y1, 0.0);
  const std::array<double, 2> orig = t.Orig;
  t.Orig[0] = c * orig[0] + o0 - s * orig[1];
  t.Orig[1] = s * orig[0] + o1 + c * orig[1];
  auto rotate = [&](std::array<double, 2>& v) {
    const double p = v[0];
    const double q = v[1];
    v = {c * p - s * q, s * p + c * q};
  };
  rotate(t.X);
  rotate(t.Y);
}

void trans_tighten(transT& t, const Path* paths) {
  if (firstMeasurable(paths) == nullptr) return;
  for (int j = 0; j < 2; ++j) {
    const DPoint dir{t.X[j], t.Y[j]};
    interval_t i = path_limits(paths, dir);
    // A flat extent would give a box of zero size, so it becomes one unit centred on that value.
    if (i.Min == i.Max) {
      i.Max = i.Min + 0.5;
      i.Min = i.Min - 0.5;
    }
    t.Bb[j] = i.Max - i.Min;
    t.Orig[j] = -i.Min;
  }
}

}  // namespace tracelib::detail
