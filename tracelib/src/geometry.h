// Page geometry: picture size, margins and the frame of the path coordinates.
#pragma once

#include "tracelib/path.h"
#include "tracelib/render.h"
#include "trans.h"

namespace tracelib::detail {

// The geometry handed to a backend; lengths in backend units.
struct imgInfo {
  int Pixwidth = 0;
  int Pixheight = 0;
  double Width = 0;
  double Height = 0;
  double Lmar = 0;
  double Rmar = 0;
  double Tmar = 0;
  double Bmar = 0;
  transT Trans;
};

// d.X in backend units; def is the factor when d carries no unit (d.D == 0).
double double_of_dim(const Dim& d, double def);

// Fills info (Pixwidth and Pixheight set by the caller) from conf, whose
// Backend flags are set. paths may be null.
void calc_dimensions(const RenderConf& conf, imgInfo& info, const Path* paths);

}  // namespace tracelib::detail
