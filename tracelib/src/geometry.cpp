/*
 * Computes a picture's size, margins and coordinate transform from a render configuration. Lengths
 * that are not set keep the undefinedDim marker through lengthOf and are filled in turn: from the
 * scale or resolution, then from the other dimension by aspect ratio and Stretch, and last from
 * the transform's box. After scaling and any rotation, a fixed-page backend has the picture fitted
 * to the paper and placed by fixedMargin. Any other backend has its unset margins set to zero.
 */
#include "geometry.h"

#include <algorithm>

namespace tracelib::detail {

namespace {

bool isSet(double v) { return v != undefinedDim; }

// Not set stays not set.
double lengthOf(const Dim& d, double def) {
  return isSet(d.X) ? double_of_dim(d, def) : undefinedDim;
}

// Centres the picture on a fixed page along one axis; lo is the margin that
// gets computed, hi the one opposite.
double fixedMargin(double lo, double hi, double paper, double box) {
  // With paper 612 and box 400: no margins set gives 106; only hi = 50 gives 162; only lo = 50
  // gives 50; both 50 gives 50 + 112 / 2 = 106.
  if (!isSet(lo) && !isSet(hi)) return (paper - box) * 0.5;
  if (!isSet(lo)) return paper - box - hi;
  if (!isSet(hi)) return lo;
  return lo + (paper - box - lo - hi) * 0.5;
}

}  // namespace

// A unit in D overrides def: X = 2 with D = 72 gives 144, and X = 2 with D = 0 and def 1 gives 2.
double double_of_dim(const Dim& d, double def) { return d.D != 0 ? d.X * d.D : d.X * def; }

void calc_dimensions(const RenderConf& conf, imgInfo& info, const Path* paths) {
  const BackendInfo backend = conf.Backend ? *conf.Backend : BackendInfo{};
  // A zero pixel dimension is treated as 1 before the transform is built from the rectangle.
  if (info.Pixwidth == 0) info.Pixwidth = 1;
  if (info.Pixheight == 0) info.Pixheight = 1;

  // Lengths without a unit are multiplied by 72 unless the backend works in pixels.
  const double factor = backend.Pixel ? 1 : 72;
  info.Width = lengthOf(conf.Width_d, factor);
  info.Height = lengthOf(conf.Height_d, factor);
  info.Lmar = lengthOf(conf.Lmar_d, factor);
  info.Rmar = lengthOf(conf.Rmar_d, factor);
  info.Tmar = lengthOf(conf.Tmar_d, factor);
  info.Bmar = lengthOf(conf.Bmar_d, factor);

  transT& t = info.Trans;
  t = trans_from_rect(info.Pixwidth, info.Pixheight);
  if (conf.Tight != 0) trans_tighten(t, paths);

  if (backend.Pixel) {
    // An explicit size wins, so the scale or resolution only fills a dimension that is still
    // unset.
    if (!isSet(info.Width) && isSet(conf.Sx)) info.Width = t.Bb[0] * conf.Sx;
    if (!isSet(info.Height) && isSet(conf.Sy)) info.Height = t.Bb[1] * conf.Sy;
  } else {
    if (!isSet(info.Width) && isSet(conf.Rx)) info.Width = t.Bb[0] / conf.Rx * 72;
    if (!isSet(info.Height) && isSet(conf.Ry)) info.Height = t.Bb[1] / conf.Ry * 72;
  }

  bool defaultScaling = false;
  if (!isSet(info.Width) && isSet(info.Height)) {
    // Only the height is set: with height 200, box 100 by 50 and Stretch 1, the width is 200 / 50
    // * 100 = 400.
    info.Width = info.Height / t.Bb[1] * t.Bb[0] / conf.Stretch;
  } else if (isSet(info.Width) && !isSet(info.Height)) {
    info.Height = info.Width / t.Bb[0] * t.Bb[1] * conf.Stretch;
  } else if (!isSet(info.Width) && !isSet(info.Height)) {
    info.Width = t.Bb[0];
    info.Height = conf.Stretch * t.Bb[1];
    defaultScaling = true;
  }

  trans_scale_to_size(t, info.Width, info.Height);
  if (conf.Angle != 0) {
    trans_rotate(t, conf.Angle);
    if (conf.Tight != 0) trans_tighten(t, paths);
  }

  const double paperW = conf.Paperwidth;
  const double paperH = conf.Paperheight;
  // Only a size taken straight from the box is rescaled to the page; sizes the caller set are
  // kept.
  if (defaultScaling && backend.Fixed) {
    double availW =
        isSet(info.Lmar) && isSet(info.Rmar) ? paperW - info.Lmar - info.Rmar : undefinedDim;
    double availH =
        isSet(info.Bmar) && isSet(info.Tmar) ? paperH - info.Bmar - info.Tmar : undefinedDim;
    if (!isSet(availW) && !isSet(availH)) {
      // With no margin pair set, the space is the larger of the paper less 144 and three quarters
      // of it: a width of 612 gives max(468, 459) = 468.
      availW = std::max(paperW - 144, paperW * 0.75);
      availH = std::max(paperH - 144, paperH * 0.75);
    }
    double s;
    if (!isSet(availW)) {
      s = availH / t.Bb[1];
    } else if (!isSet(availH)) {
      s = availW / t.Bb[0];
    } else {
      // The smaller ratio is taken so the box fits both ways.
      s = std::min(availW / t.Bb[0], availH / t.Bb[1]);
    }
    info.Width *= s;
    info.Height *= s;
    trans_rescale(t, s);
  }

  if (backend.Fixed) {
    info.Lmar = fixedMargin(info.Lmar, info.Rmar, paperW, t.Bb[0]);
    info.Bmar = fixedMargin(info.Bmar, info.Tmar, paperH, t.Bb[1]);
  } else {
    for (double* m : {&info.Lmar, &info.Rmar, &info.Tmar, &info.Bmar}) {
      if (!isSet(*m)) *m = 0;
    }
  }
}

}  // namespace tracelib::detail
