// Hand-built trace results for rendering tests: curves whose numbers are
// known exactly, linked as a trace would link them.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tracelib/path.h"

namespace tracelib::testing {

using Seg = std::pair<int, std::array<DPoint, 3>>;

// A path whose final curve holds segs; the public Curve views its storage.
inline Path& addCurvePath(PathList& list, std::initializer_list<Seg> segs,
                          int64_t sign = SignPlus) {
  Path& p = list.add();
  privCurve& c = p.Priv->Curve;
  for (const Seg& s : segs) {
    c.Tag.push_back(s.first);
    c.C.push_back(s.second);
  }
  c.N = static_cast<int64_t>(c.Tag.size());
  p.Priv->Fcurve = &c;
  p.Curve = Curve{c.N, c.Tag, c.C};
  p.Sign = sign;
  return p;
}

// A polygon as a tracer writes it: corner i at v[i], ending half-way to v[i+1].
inline Path& addPolygonPath(PathList& list, std::initializer_list<DPoint> v,
                            int64_t sign = SignPlus) {
  Path& p = addCurvePath(list, {}, sign);
  privCurve& c = p.Priv->Curve;
  const std::vector<DPoint> pts(v);
  for (size_t i = 0; i < pts.size(); ++i) {
    const DPoint a = pts[i];
    const DPoint b = pts[(i + 1) % pts.size()];
    c.Tag.push_back(Corner);
    c.C.push_back({DPoint{}, a, DPoint{(a.X + b.X) / 2, (a.Y + b.Y) / 2}});
  }
  c.N = static_cast<int64_t>(c.Tag.size());
  p.Curve = Curve{c.N, c.Tag, c.C};
  return p;
}

// The lattice boundary of the axis-parallel rectangle (x0, y0)-(x1, y1),
// starting at (x0, y1) and going down the left side first.
inline void setRectBoundary(Path& p, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  std::vector<Point>& pt = p.Priv->Pt;
  pt.clear();
  for (int64_t y = y1; y > y0; --y) pt.push_back({x0, y});
  for (int64_t x = x0; x < x1; ++x) pt.push_back({x, y0});
  for (int64_t y = y0; y < y1; ++y) pt.push_back({x1, y});
  for (int64_t x = x1; x > x0; --x) pt.push_back({x, y1});
  p.Priv->Len = static_cast<int64_t>(pt.size());
}

// Links paths along Next in the given order.
inline void chain(PathList& list, std::initializer_list<Path*> order) {
  Path* prev = nullptr;
  for (Path* p : order) {
    if (prev == nullptr) {
      list.setFirst(p);
    } else {
      prev->Next = p;
    }
    prev = p;
  }
}

inline PathList noPaths() { return PathList(); }

// One outline spanning x 10..100 and y 20..50.
inline PathList wideRect() {
  PathList list;
  Path& p = addPolygonPath(list, {{10, 20}, {100, 20}, {100, 50}, {10, 50}});
  chain(list, {&p});
  return list;
}

// Outline (1,1)-(3,3) as four corners; its boundary starts at (1,3).
inline PathList oneSquare() {
  PathList list;
  Path& sq = addPolygonPath(list, {{1, 1}, {3, 1}, {3, 3}, {1, 3}});
  setRectBoundary(sq, 1, 1, 3, 3);
  chain(list, {&sq});
  return list;
}

// An outline (0,0)-(7,7) with a hole (2,2)-(5,5), a round island inside the
// hole, and a second outline (8,1)-(9,3) beside the first.
inline PathList holeAndIsland() {
  PathList list;
  Path& outer = addPolygonPath(list, {{0, 0}, {7, 0}, {7, 7}, {0, 7}});
  Path& hole = addPolygonPath(list, {{2, 2}, {2, 5}, {5, 5}, {5, 2}}, SignMinus);
  Path& island =
      addCurvePath(list, {
                             {CurveTo, {DPoint{4, 3.75}, DPoint{3.75, 4}, DPoint{3.5, 4}}},
                             {CurveTo, {DPoint{3.25, 4}, DPoint{3, 3.75}, DPoint{3, 3.5}}},
                             {CurveTo, {DPoint{3, 3.25}, DPoint{3.25, 3}, DPoint{3.5, 3}}},
                             {CurveTo, {DPoint{3.75, 3}, DPoint{4, 3.25}, DPoint{4, 3.5}}},
                         });
  Path& beside = addPolygonPath(list, {{8, 1}, {9, 1}, {9, 3}, {8, 3}});
  setRectBoundary(outer, 0, 0, 7, 7);
  setRectBoundary(hole, 2, 2, 5, 5);
  setRectBoundary(island, 3, 3, 4, 4);
  setRectBoundary(beside, 8, 1, 9, 3);
  outer.Childlist = &hole;
  hole.Childlist = &island;
  outer.Sibling = &beside;
  chain(list, {&outer, &hole, &island, &beside});
  return list;
}

}  // namespace tracelib::testing
