// The tracing entry point: a bitmap in, a tree of closed curves out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tracelib/bitmap.h"
#include "tracelib/error.h"
#include "tracelib/export.h"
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
  // Lean results without progress reports: decomposition hands each path to
  // the executor's other threads as soon as it finds it, and they wait for
  // paths meanwhile. Worth it only when nothing else needs those threads.
  bool OverlapStages = false;
  // Optional: called with the bytes tracing is about to take for its paths
  // (each kept path's record and outline, the working records of lean paths,
  // the final curves), from any thread running the trace. Throwing
  // std::bad_alloc refuses them: the trace then ends with "out of memory".
  // A caller with a memory budget charges the paths here as they are found
  // instead of reserving for the worst case before tracing.
  std::function<void(uint64_t bytes)> ReserveMemory;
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

TRACELIB_EXPORT Config DefaultConfig();

struct TraceResult {
  PathList Paths;   // empty when the image holds no paths or tracing failed
  Status Err;       // "tracing failed" (no paths) or "tracing incomplete"
};

// config == nullptr uses DefaultConfig(). Reads bitmap and config only;
// re-entrant.
TRACELIB_EXPORT TraceResult Trace(const Bitmap& bitmap, const Config* config);

// Trace's result for a bitmap the caller no longer needs: decomposition
// works in the bitmap itself instead of in a copy of it, so its pixels are
// unspecified afterwards (W, H and Dy stay). The same paths as Trace.
TRACELIB_EXPORT TraceResult TraceInPlace(Bitmap& bitmap, const Config* config);

// The rows of a bitmap that another thread is still filling, from the top
// row (H - 1) down.
class TRACELIB_EXPORT RowFeed {
 public:
  explicit RowFeed(int64_t height);
  ~RowFeed();
  RowFeed(const RowFeed&) = delete;
  RowFeed& operator=(const RowFeed&) = delete;

  // Filler: the top `rows` rows are complete and will not change again.
  void publish(int64_t rows);
  // Filler: no more rows will come (it failed); tracing gives up.
  void abandon();

  // How many top rows are complete, without waiting; -1 once abandoned.
  int64_t ready() const;
  // Waits until row y and every row above it are complete; returns ready().
  int64_t waitFor(int64_t y);

 private:
  struct State;  // the lock and the signals, kept out of this header
  const int64_t height_;
  std::unique_ptr<State> state_;
};

// Trace's result for `bitmap` while its rows are still arriving through
// `feed`: decomposition follows the rows as they come and, while it waits for
// more, runs the curve stages of the paths it has found. The other threads
// (config->Parallel) join once every row has arrived. Lean configurations
// without progress reports only; any other first waits for the whole bitmap.
// Once the feed is abandoned the result is "tracing failed".
TRACELIB_EXPORT TraceResult TraceFed(const Bitmap& bitmap, RowFeed& feed, const Config* config);

}  // namespace tracelib
