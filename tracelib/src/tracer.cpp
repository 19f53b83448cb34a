// The tracing entry point and its driver.
#include "tracer.h"

#include <atomic>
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

std::optional<traceState> traceBitmap(const Config& config, const Bitmap& bitmap) {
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
  if (bm_to_pathlist(bitmap, state.Plist, config, &sub) != 0) return std::nullopt;
  progress_subrange_end(&prog, &sub);

  progress_subrange_start(&prog, &sub, 0.1, 1.0);
  if (process_path(state.Plist.first(), config, &sub) != 0) state.Status = 1;
  // Every lean path that was traced has expanded its outline by now.
  state.Plist.dropOutlines();
  progress_subrange_end(&prog, &sub);
  return state;
}

}  // namespace detail

TraceResult Trace(const Bitmap& bitmap, const Config* config) {
  const uint64_t failuresBefore = detail::allocationFailures();
  // Stages report an allocation failure as a plain failure status; when one
  // happened during this call, that is what the failure was.
  auto outOfMemory = [&] { return detail::allocationFailures() != failuresBefore; };
  try {
    const Config defaults = DefaultConfig();
    std::optional<detail::traceState> state =
        detail::traceBitmap(config == nullptr ? defaults : *config, bitmap);
    if (!state) return {PathList{}, Error(outOfMemory() ? "out of memory" : ErrTracingFailedText)};
    if (state->Status != 0) {
      if (outOfMemory()) return {PathList{}, Error("out of memory")};
      return {std::move(state->Plist), Error(ErrTracingIncompleteText)};
    }
    return {std::move(state->Plist), std::nullopt};
  } catch (const std::bad_alloc&) {
    // Decomposition turns its own allocation failures into "tracing failed";
    // this catches any later stage, whose partial curves cannot be trusted.
    return {PathList{}, Error("out of memory")};
  }
}

}  // namespace tracelib
