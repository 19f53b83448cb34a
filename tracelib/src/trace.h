// The per-path curve stages: optimal polygon, vertex adjustment, smoothing,
// curve optimisation. Stages return 0 on success and 1 when an array cannot be
// allocated.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "progress.h"
#include "tracelib/path.h"
#include "tracelib/trace.h"

namespace tracelib::detail {

// Traces every path of the Next chain starting at plist. Returns 0, or 1 when a
// stage failed for some path (that path and the later ones keep Curve.N == 0).
int process_path(Path* plist, const Config& config, progressState* progress);

class RecordPool;

// The curve stages of lean paths handed over one by one as decomposition
// finds them. The decomposing thread may run some in between (runOne); other
// threads may wait for them (drain).
class FoundPathStages {
 public:
  explicit FoundPathStages(const Config& config);
  ~FoundPathStages();
  FoundPathStages(const FoundPathStages&) = delete;
  FoundPathStages& operator=(const FoundPathStages&) = delete;

  void add(Path& p);
  // No more paths will be added.
  void close();
  // Closes and drops the paths still waiting (decomposition failed: the
  // result is discarded, so their stages would be work for nothing).
  void discard();
  // Runs the stages of the oldest waiting path; false when none waits.
  bool runOne();
  // Runs waiting paths until close() was called and none is left, waiting
  // for more in between.
  void drain();
  // A stage failed for some path (any path's curve may then be missing).
  bool failed() const;

 private:
  Path* take(bool wait);
  void run(Path& p);

  const Config& config_;
  std::unique_ptr<RecordPool> pool_;
  mutable std::mutex mutex_;
  std::condition_variable added_;
  std::vector<Path*> found_;
  size_t next_ = 0;
  int waiting_ = 0;
  bool closed_ = false;
  bool failed_ = false;
};

// Optimal polygon.
int calc_sums(privpath_s& pp);
int calc_lon(privpath_s& pp);
// calc_lon with the plain searches' allowance given: corners per point
// searched, plus a start allowance (the same limits for any allowance).
int calc_lon(privpath_s& pp, int64_t plainStepsPerPoint, int64_t plainStepsBase);
// Cost of the edge from point i to point j, 0 <= i < n, i < j <= i + n.
double penalty3(const privpath_s& pp, int64_t i, int64_t j);
int bestpolygon(privpath_s& pp);

// Vertex adjustment.
using quadform_t = std::array<std::array<double, 3>, 3>;
double quadform(const quadform_t& Q, DPoint w);
struct LineFit {
  DPoint centre;
  DPoint dir;  // unit direction, or (0, 0) when undetermined
};
// Least-squares line through points i..j inclusive (indices taken cyclically).
LineFit pointslope(const privpath_s& pp, int64_t i, int64_t j);
int adjust_vertices(privpath_s& pp);

// Corner detection and smoothing.
void reverse(privCurve& curve);
void smooth(privCurve& curve, double alphamax);
Point dorth_infty(DPoint p0, DPoint p2);
double ddenom(DPoint p0, DPoint p2);

// Curve optimisation.
struct opti_t {
  double Pen = 0;
  std::array<DPoint, 2> C{};
  double T = 0;
  double S = 0;
  double Alpha = 0;
};
double cprod(DPoint p0, DPoint p1, DPoint p2, DPoint p3);
double iprod1(DPoint p0, DPoint p1, DPoint p2, DPoint p3);
double trace_iprod(DPoint p0, DPoint p1, DPoint p2);
double ddist(DPoint p, DPoint q);
DPoint trace_bezier(double t, DPoint p0, DPoint p1, DPoint p2, DPoint p3);
// Parameter in [0, 1] where the segment p0..p3 runs parallel to q0->q1, or -1.
double tangent(DPoint p0, DPoint p1, DPoint p2, DPoint p3, DPoint q0, DPoint q1);
// 0 when the smoothed segments i+1..j can be replaced by one (res filled),
// 1 when they cannot.
// Bend of each vertex: the sign of its turn for CurveTo segments, 0 for corners.
std::vector<int64_t> vertexConvexity(const privCurve& curve);
// Signed area enclosed by the smoothed curve and Vertex[0] up to each node
// 0..N.
std::vector<double> nodeAreas(const privCurve& curve);
int opti_penalty(const privpath_s& pp, int64_t i, int64_t j, opti_t& res, double opttolerance,
                 std::span<const int64_t> convexity, std::span<const double> area_acc);
int opticurve(privpath_s& pp, double opttolerance);

}  // namespace tracelib::detail
