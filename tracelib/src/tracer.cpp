// The tracing entry point and its driver.
#include "tracer.h"

#include <atomic>
#include <functional>
#include <new>

#include "alloc_failure.h"
#include "decompose.h"
#include "progress.h"
#include "trace.h"

namespace tracelib {

Config DefaultConfig() { return Config{}; }

namespace detail {

namespace {
std::atomic<uint64_t> failedAllocations{0};
}  // namespace

void noteAllocationFailure() { failedAllocations.fetch_add(1, std::memory_order_relaxed); }
uint64_t allocationFailures() { return failedAllocations.load(std::memory_order_relaxed); }

namespace {

// Decomposition, then the curve stages in list order (with progress reports).
std::optional<traceState> traceBitmapInOrder(const Config& config, const Bitmap& bitmap,
                                             Bitmap* consumed) {
  progressState prog;
  prog.Callback = config.Progress.Callback;
  prog.Data = config.Progress.Data;
  prog.Min = config.Progress.Min;
  prog.Max = config.Progress.Max;
  prog.Epsilon = config.Progress.Epsilon;
  prog.LastReported = config.Progress.Min;

  traceState state;
  progressState sub;
  progress_subrange_start(&prog, &sub, 0.0, 0.1);
  if (bm_to_pathlist(bitmap, state.Plist, config, &sub, consumed) != 0) return std::nullopt;
  progress_subrange_end(&prog, &sub);

  progress_subrange_start(&prog, &sub, 0.1, 1.0);
  if (process_path(state.Plist.first(), config, &sub) != 0) state.Status = 1;
  // Every lean path that was traced has expanded its outline by now.
  state.Plist.dropOutlines();
  progress_subrange_end(&prog, &sub);
  return state;
}

// Decomposes (`decompose`, which hands each path it keeps to `stages`) on
// whichever call of the executor comes first, so a thread only ever waits
// for one that is running, and runs the found paths' stages on every call
// until none is left. The other calls first wait for `helpersMayStart`
// (false: give up).
std::optional<traceState> decomposeWhileStaging(const Config& config, FoundPathStages& stages,
                                                const std::function<int(PathList&)>& decompose,
                                                const std::function<bool()>& helpersMayStart) {
  traceState state;
  std::atomic<bool> claimed{false};
  int decomposed = 0;
  const std::function<void(int64_t)> body = [&](int64_t) {
    if (!claimed.exchange(true)) {
      decomposed = decompose(state.Plist);
      if (decomposed != 0) {
        stages.discard();
      } else {
        stages.close();
      }
    } else if (!helpersMayStart()) {
      return;
    }
    stages.drain();
  };
  if (config.Parallel) {
    // Enough calls for every thread of the executor to take one.
    constexpr int64_t kCalls = 16;
    try {
      config.Parallel(kCalls, body);
    } catch (...) {
      // Whatever did not run is done below on this thread.
    }
  }
  body(0);
  if (decomposed != 0) return std::nullopt;
  if (stages.failed()) state.Status = 1;
  state.Plist.dropOutlines();
  return state;
}

// Decomposition follows the arriving rows and fills its waits with the
// stages of the paths found so far. The executor's other threads join once
// every row has arrived (until then the filler needs the processors) and take
// the found paths while decomposition finishes.
std::optional<traceState> traceFed(const Config& config, const Bitmap& bitmap, RowFeed& feed) {
  FoundPathStages stages(config);
  return decomposeWhileStaging(
      config, stages,
      [&](PathList& plist) {
        return bm_to_pathlist_streamed(
            bitmap, plist, config, &feed, nullptr, [&](Path& p) { stages.add(p); },
            [&] { return stages.runOne(); });
      },
      [&] { return feed.waitFor(0) >= 0; });
}

// The curve stages of found paths run on the other threads while one thread
// decomposes.
std::optional<traceState> traceOverlapped(const Config& config, const Bitmap& bitmap,
                                          Bitmap* consumed) {
  FoundPathStages stages(config);
  return decomposeWhileStaging(
      config, stages,
      [&](PathList& plist) {
        return bm_to_pathlist_streamed(bitmap, plist, config, nullptr, consumed,
                                       [&](Path& p) { stages.add(p); }, {});
      },
      [] { return true; });
}

}  // namespace

std::optional<traceState> traceBitmap(const Config& config, const Bitmap& bitmap,
                                      Bitmap* consumed) {
  if (config.OverlapStages && config.Lean && config.Parallel &&
      config.Progress.Callback == nullptr) {
    return traceOverlapped(config, bitmap, consumed);
  }
  return traceBitmapInOrder(config, bitmap, consumed);
}

}  // namespace detail

namespace {

// The result of a trace driver, with its failures told apart.
TraceResult traceResult(const std::function<std::optional<detail::traceState>()>& run) {
  const uint64_t failuresBefore = detail::allocationFailures();
  // Stages report an allocation failure as a plain failure status; when one
  // happened during this call, that is what the failure was.
  auto outOfMemory = [&] { return detail::allocationFailures() != failuresBefore; };
  try {
    std::optional<detail::traceState> state = run();
    if (!state) return {PathList{}, outOfMemory() ? OutOfMemoryError()
                                                : Error(Errc::TracingFailed, ErrTracingFailedText)};
    if (state->Status != 0) {
      if (outOfMemory()) return {PathList{}, OutOfMemoryError()};
      return {std::move(state->Plist), Error(Errc::TracingIncomplete, ErrTracingIncompleteText)};
    }
    return {std::move(state->Plist), std::nullopt};
  } catch (const std::bad_alloc&) {
    // Decomposition turns its own allocation failures into "tracing failed";
    // this catches any later stage, whose partial curves cannot be trusted.
    return {PathList{}, OutOfMemoryError()};
  }
}

}  // namespace

TraceResult TraceFed(const Bitmap& bitmap, RowFeed& feed, const Config* config) {
  const Config defaults = DefaultConfig();
  const Config& c = config == nullptr ? defaults : *config;
  if (!c.Lean || c.Progress.Callback != nullptr) {
    if (feed.waitFor(0) < 0) return {PathList{}, Error(Errc::TracingFailed, ErrTracingFailedText)};
    return Trace(bitmap, &c);
  }
  return traceResult([&] { return detail::traceFed(c, bitmap, feed); });
}

TraceResult Trace(const Bitmap& bitmap, const Config* config) {
  const Config defaults = DefaultConfig();
  return traceResult(
      [&] { return detail::traceBitmap(config == nullptr ? defaults : *config, bitmap); });
}

TraceResult TraceInPlace(Bitmap& bitmap, const Config* config) {
  if (!detail::consumableInPlace(bitmap)) return Trace(bitmap, config);
  const Config defaults = DefaultConfig();
  return traceResult([&] {
    return detail::traceBitmap(config == nullptr ? defaults : *config, bitmap, &bitmap);
  });
}

}  // namespace tracelib
