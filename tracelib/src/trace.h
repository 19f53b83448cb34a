// The per-path curve stages: optimal polygon, vertex adjustment, smoothing,
// curve optimisation.
#pragma once

#include "progress.h"
#include "tracelib/path.h"
#include "tracelib/trace.h"

namespace tracelib::detail {

// Traces every path of the Next chain starting at plist. Returns 0, or 1 when a
// stage failed for some path (that path and the later ones keep Curve.N == 0).
int process_path(Path* plist, const Config& config, progressState* progress);

}  // namespace tracelib::detail
