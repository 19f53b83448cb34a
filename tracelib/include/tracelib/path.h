// The trace result: closed paths, their curves and their working records.
//
// Coordinates are in pixel units of the bitmap: origin at the lower-left
// corner, y upward; pixel (x, y) covers the unit square (x, y)-(x+1, y+1).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tracelib/export.h"

namespace tracelib {

struct Point {
  int64_t X = 0;
  int64_t Y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct DPoint {
  double X = 0;
  double Y = 0;
  friend bool operator==(const DPoint&, const DPoint&) = default;
};

// Segment tags.
inline constexpr int CurveTo = 1;  // cubic Bezier: C[0], C[1] controls, C[2] end
inline constexpr int Corner = 2;   // straight to C[1] (the corner), then to C[2]

// The public form of one closed curve; segment 0 starts at C[N-1][2].
// A view of the storage of the path's final private curve.
struct Curve {
  int64_t N = 0;
  std::span<const int> Tag;
  std::span<const std::array<DPoint, 3>> C;
};

// The working form of a curve; all arrays have N entries.
struct privCurve {
  int64_t N = 0;
  std::vector<int> Tag;
  std::vector<std::array<DPoint, 3>> C;
  int Alphacurve = 0;  // 1 once Alpha, Alpha0 and Beta are valid
  std::vector<DPoint> Vertex;
  std::vector<double> Alpha;
  std::vector<double> Alpha0;
  std::vector<double> Beta;
};

// One entry of the prefix-sum table (sums over points before an index,
// relative to the path origin X0, Y0).
struct sums_s {
  double X = 0, Y = 0, X2 = 0, Xy = 0, Y2 = 0;
};

// The working record of one path, filled stage by stage.
struct privpath_s {
  int64_t Len = 0;
  std::vector<Point> Pt;          // Len lattice points, unit steps, closed
  std::vector<int64_t> Lon;       // Len entries
  int64_t X0 = 0, Y0 = 0;
  std::vector<sums_s> Sums;       // Len + 1 entries
  int64_t M = 0;
  std::vector<int64_t> Po;        // M polygon vertex indices into Pt
  privCurve Curve;                // adjusted vertices, then smoothed segments
  privCurve Ocurve;               // optimised curve (when optimisation is on)
  privCurve* Fcurve = nullptr;    // final curve: &Ocurve or &Curve
};

// A path's boundary in the compact form decomposition stores: the start point
// and one 2-bit unit step per point (four to a byte, low bits first; 0 +x,
// 1 +y, 2 -x, 3 -y), step k leading from point k to point k + 1 (mod Len).
// The steps live in storage owned by the path list.
struct PathOutline {
  Point Start;
  int64_t Len = 0;
  const uint8_t* Steps = nullptr;  // nullptr: the path has no outline
};

inline constexpr int64_t SignPlus = '+';   // bounds a black region
inline constexpr int64_t SignMinus = '-';  // bounds a white hole inside black

struct Path {
  int64_t Area = 0;
  int64_t Sign = SignPlus;
  tracelib::Curve Curve;                 // view of Priv->Fcurve
  Path* Next = nullptr;                  // result order
  Path* Childlist = nullptr;             // first child in the containment tree
  Path* Sibling = nullptr;               // next sibling in the containment tree
  std::unique_ptr<privpath_s> Priv;
  // Between decomposition and the path's curve stages in lean results: its
  // boundary, expanded into Priv->Pt only when its stages start.
  PathOutline Outline;
  // The final curve's own storage in lean results (Curve views it): the C
  // triples followed by the tags, one allocation per path.
  std::unique_ptr<std::byte[]> CurveData;
};

// The final curve's points, for a caller that moves them after tracing. The
// storage is the path's own (never const), so the view may be written.
inline std::span<std::array<DPoint, 3>> EditablePoints(Path& p) {
  return {const_cast<std::array<DPoint, 3>*>(p.Curve.C.data()), p.Curve.C.size()};
}

// Owns every path of a result. The paths live in blocks owned by the list
// (their addresses never change, destruction never recurses); the list order
// is the Next chain starting at first().
class TRACELIB_EXPORT PathList {
 public:
  PathList() = default;
  PathList(PathList&& other) noexcept;
  PathList& operator=(PathList&& other) noexcept;
  PathList(const PathList&) = delete;
  PathList& operator=(const PathList&) = delete;
  ~PathList() = default;

  // A new path with a fresh working record; not yet linked into the chain.
  Path& add();
  // A new path without a working record; not yet linked into the chain.
  Path& addBare();
  // Drops the most recently added path (it must not be linked anywhere).
  void dropLast();

  Path* first() const { return first_; }
  void setFirst(Path* p) { first_ = p; }
  bool empty() const { return first_ == nullptr; }
  // Number of stored paths (every stored path is on the chain once linked).
  size_t size() const { return count_; }

  // Room for n bytes of outline steps, valid until dropOutlines().
  uint8_t* outlineBytes(size_t n);
  // Releases the outline storage and clears every path's Outline.
  void dropOutlines();

 private:
  static constexpr size_t BlockPaths = 256;
  Path& at(size_t i) const { return blocks_[i / BlockPaths][i % BlockPaths]; }

  std::vector<std::unique_ptr<Path[]>> blocks_;
  size_t count_ = 0;
  Path* first_ = nullptr;
  // Outline steps of many paths share chunks; a long outline gets its own.
  std::vector<std::unique_ptr<uint8_t[]>> outlineChunks_;
  uint8_t* chunkNext_ = nullptr;
  size_t chunkLeft_ = 0;
};

}  // namespace tracelib
