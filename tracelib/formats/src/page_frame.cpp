/*
 * Maps traced path coordinates onto a page with margins, formats numbers for the PDF and DXF
 * writers, and samples cubic Beziers for flattening. pageFrame, pageWidth and pageHeight all read
 * the same transform and margins from imgInfo, and bezierSteps picks the chord count at which
 * bezierPoint is then sampled in equal steps.
 */
#include "page_frame.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "tracelib/hypot.h"

namespace tracelib::detail {

PageFrame pageFrame(const imgInfo& info) {
  const transT& t = info.Trans;
  // The margins enter only the offset, so the picture starts Lmar right of and Bmar above the
  // page's lower-left corner.
  return {t.X[0], t.X[1], t.Y[0], t.Y[1], t.Orig[0] + info.Lmar, t.Orig[1] + info.Bmar};
}

double pageWidth(const imgInfo& info) { return info.Trans.Bb[0] + info.Lmar + info.Rmar; }
double pageHeight(const imgInfo& info) { return info.Tmar + info.Trans.Bb[1] + info.Bmar; }

void appendNumber(std::string& out, double v, int decimals) {
  if (!std::isfinite(v)) v = 0;  // no reader accepts inf or nan
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  // Trim only after a decimal point, so "120" keeps its zero.
  if (s.find('.') != std::string_view::npos) {
    while (s.back() == '0') s.remove_suffix(1);
    if (s.back() == '.') s.remove_suffix(1);
  }
  // A tiny negative such as -0.0000001 at 4 decimals prints as "-0" before this.
  if (s == "-0") s = "0";
  out.append(s);
}

int64_t bezierSteps(DPoint p0, DPoint p1, DPoint p2, DPoint p3, double tol) {
  const double m = std::max(tracelib::hypot(p0.X - 2 * p1.X + p2.X, p0.Y - 2 * p1.Y + p2.Y),
                            tracelib::hypot(p1.X - 2 * p2.X + p3.X, p1.Y - 2 * p2.Y + p3.Y));
  // Example: the arch (0,0),(0,10),(10,10),(10,0) has m of about 14.14; with tol 0.05 that gives
  // sqrt(212.1), about 14.56, so 15 steps.
  const double n = std::ceil(std::sqrt(0.75 * m / tol));
  // A degenerate or absurd curve gets one chord or a bounded count.
  if (!(n >= 1)) return 1;
  return static_cast<int64_t>(std::min(n, 1e6));
}

DPoint bezierPoint(DPoint p0, DPoint p1, DPoint p2, DPoint p3, double t) {
  const double s = 1 - t;
  // The four Bernstein weights of the cubic; they sum to 1.
  const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
  return {a * p0.X + b * p1.X + c * p2.X + d * p3.X, a * p0.Y + b * p1.Y + c * p2.Y + d * p3.Y};
}

}  // namespace tracelib::detail
