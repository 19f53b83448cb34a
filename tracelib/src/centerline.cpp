// TraceCenterline: clean the bitmap, measure the distance to the white,
// thin to a skeleton, prune its spurs, and fit curves to the refined runs.
#include "tracelib/centerline.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "centerline_graph.h"
#include "centerline_skeleton.h"
#include "centerline_strokes.h"

namespace tracelib {

CenterlineResult TraceCenterline(const Bitmap& bitmap, const CenterlineConfig* config) {
  const CenterlineConfig settings = config != nullptr ? *config : CenterlineConfig{};
  CenterlineResult result;
  try {
    if (bitmap.W <= 0 || bitmap.H <= 0) return result;
    if (bitmap.Dy < (bitmap.W + 63) / 64 ||
        static_cast<int64_t>(bitmap.Map.size()) / bitmap.Dy < bitmap.H) {
      result.Err = Error(Errc::TracingFailed, ErrcName(Errc::TracingFailed));
      return result;
    }
    const ParallelFor& parallel = settings.Parallel;
    detail::PixelGrid grid = detail::gridFromBitmap(bitmap, parallel);
    detail::removeSpecks(grid, settings.TurdSize, parallel);
    const detail::DistanceField distance = detail::distanceField(grid, parallel);
    detail::thin(grid, distance, parallel);
    detail::SkeletonGraph graph = detail::buildGraph(grid, distance, parallel);
    detail::pruneSpurs(graph, grid, distance);
    // At least a twentieth of a pixel: below that the curves would follow
    // the pixel grid's steps.
    const double tolerance = std::isfinite(settings.OptTolerance)
                                 ? std::max(0.05, std::fabs(settings.OptTolerance))
                                 : 0.05;
    result.Strokes = detail::strokesFromGraph(graph, grid, distance, tolerance, parallel);
  } catch (const std::bad_alloc&) {
    result.Strokes.clear();
    result.Err = OutOfMemoryError();
  }
  return result;
}

}  // namespace tracelib
