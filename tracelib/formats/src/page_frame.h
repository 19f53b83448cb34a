// Shared by the PDF and DXF writers: page coordinates with y upward, numbers
// in the C locale, the tree walk and Bezier flattening.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry.h"
#include "tracelib/path.h"

namespace tracelib::detail {

// Path coordinates to page coordinates: x' = A x + C y + E, y' = B x + D y + F.
struct PageFrame {
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
  DPoint map(DPoint p) const { return {A * p.X + C * p.Y + E, B * p.X + D * p.Y + F}; }
};

// Where the page geometry puts the picture, margins included.
PageFrame pageFrame(const imgInfo& info);
double pageWidth(const imgInfo& info);
double pageHeight(const imgInfo& info);

// Fixed notation with at most the given decimals, trailing zeros dropped
// ("12", "0.5", "-3.25"); never "-0".
void appendNumber(std::string& out, double v, int decimals);

// Every path of the tree below root in document order: an outline, then the
// trees inside each of its holes, then its next sibling. Explicit stack: the
// nesting depth follows the input.
template <class Visit>
void forEachOutline(const Path* root, Visit visit) {
  std::vector<const Path*> pending{root};
  while (!pending.empty()) {
    const Path* p = pending.back();
    pending.pop_back();
    if (p == nullptr) continue;
    pending.push_back(p->Sibling);
    std::vector<const Path*> inner;
    for (const Path* h = p->Childlist; h != nullptr; h = h->Sibling) inner.push_back(h->Childlist);
    pending.insert(pending.end(), inner.rbegin(), inner.rend());
    visit(*p);
  }
}

// Number of equal parameter steps after which the chords of the cubic p0..p3
// stay within tol of it (Wang's bound: 3/4 of the largest second difference
// over the squared step count).
int64_t bezierSteps(DPoint p0, DPoint p1, DPoint p2, DPoint p3, double tol);

// The point of the cubic at t.
DPoint bezierPoint(DPoint p0, DPoint p1, DPoint p2, DPoint p3, double t);

}  // namespace tracelib::detail
