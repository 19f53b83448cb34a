// The tracing entry point: a bitmap in, a tree of closed curves out.
#pragma once

#include <cstdint>
#include <functional>

#include "tracelib/bitmap.h"
#include "tracelib/error.h"
#include "tracelib/parallel.h"
#include "tracelib/path.h"

namespace tracelib {

struct Progress {
  void (*Callback)(double progress, void* data) = nullptr;  // may be absent
  void* Data = nullptr;
  double Min = 0.0;
  double Max = 1.0;
  double Epsilon = 0.0;
};

struct Config {
  int64_t TurdSize = 2;
  int64_t TurnPolicy = 4;  // 0 black, 1 white, 2 left, 3 right, 4 minority, 5 majority, 6 random
  double AlphaMax = 1.0;
  bool OptiCurve = true;
  double OptTolerance = 0.2;
  tracelib::Progress Progress;
  // Optional: when set, the per-path curve stages may run through it. The
  // result is identical to the sequential one.
  ParallelFor Parallel;
  // Keep only what rendering needs: each path's final curve (in storage of
  // its own), Area, Sign and the links. Until its stages run, a path holds
  // only its compact Outline; its working record exists only while they run,
  // so Priv is absent afterwards. The debug renderer needs the full record
  // and must not ask for this.
  bool Lean = false;
};

inline constexpr int64_t TURNPOLICY_BLACK = 0;
inline constexpr int64_t TURNPOLICY_WHITE = 1;
inline constexpr int64_t TURNPOLICY_LEFT = 2;
inline constexpr int64_t TURNPOLICY_RIGHT = 3;
inline constexpr int64_t TURNPOLICY_MINORITY = 4;
inline constexpr int64_t TURNPOLICY_MAJORITY = 5;
inline constexpr int64_t TURNPOLICY_RANDOM = 6;

inline constexpr const char* ErrTracingFailedText = "tracing failed";
inline constexpr const char* ErrTracingIncompleteText = "tracing incomplete";

Config DefaultConfig();

struct TraceResult {
  PathList Paths;   // empty when the image holds no paths or tracing failed
  Status Err;       // "tracing failed" (no paths) or "tracing incomplete"
};

// config == nullptr uses DefaultConfig(). Reads bitmap and config only;
// re-entrant.
TraceResult Trace(const Bitmap& bitmap, const Config* config);

}  // namespace tracelib
