// Throttled progress reporting over nested ranges.
#include "progress.h"

namespace tracelib::detail {

namespace {

double absoluteAt(const progressState& prog, double d) { return prog.Min * (1 - d) + prog.Max * d; }

}  // namespace

void progress_update(progressState* prog, double d) {
  if (prog == nullptr || prog->Callback == nullptr) return;
  const double v = absoluteAt(*prog, d);
  // A finished range always reports, so the caller sees its end value.
  if (d == 1.0 || v >= prog->LastReported + prog->Epsilon) {
    prog->Callback(v, prog->Data);
    prog->LastReported = v;
  }
}

void progress_subrange_start(progressState* prog, progressState* sub, double a, double b) {
  if (sub == nullptr) return;
  *sub = progressState{};
  if (prog == nullptr || prog->Callback == nullptr) return;
  const double lo = absoluteAt(*prog, a);
  const double hi = absoluteAt(*prog, b);
  if (hi - lo < prog->Epsilon) {
    // Too narrow to report anything: the parent reports its end instead.
    sub->EndFraction = b;
    return;
  }
  sub->Callback = prog->Callback;
  sub->Data = prog->Data;
  sub->Epsilon = prog->Epsilon;
  sub->Min = lo;
  sub->Max = hi;
  sub->LastReported = prog->LastReported;
}

void progress_subrange_end(progressState* prog, progressState* sub) {
  if (prog == nullptr || prog->Callback == nullptr || sub == nullptr) return;
  if (sub->Callback != nullptr) {
    prog->LastReported = sub->LastReported;
  } else {
    progress_update(prog, sub->EndFraction);
  }
}

}  // namespace tracelib::detail
