// The trace driver: decomposition, then the per-path curve stages.
#pragma once

#include <optional>

#include "tracelib/bitmap.h"
#include "tracelib/path.h"
#include "tracelib/trace.h"

namespace tracelib::detail {

struct traceState {
  int Status = 0;  // 0 complete, 1 a curve stage failed
  PathList Plist;
};

// Nothing when decomposition failed.
// `consumed`, when given, is bitmap itself, decomposed in place.
std::optional<traceState> traceBitmap(const Config& config, const Bitmap& bitmap,
                                      Bitmap* consumed = nullptr);

}  // namespace tracelib::detail
