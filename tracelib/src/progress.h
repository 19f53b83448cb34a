// Progress records passed between the driver and the stages.
#pragma once

namespace tracelib::detail {

struct progressState {
  void (*Callback)(double progress, void* data) = nullptr;
  void* Data = nullptr;
  double Min = 0.0;  // absolute value at the start of this range
  double Max = 1.0;  // absolute value at its end
  double Epsilon = 0.0;
  double EndFraction = 0.0;   // silent sub-range: where it ends in its parent
  double LastReported = 0.0;  // absolute
};

// d, a, b are fractions of prog's range. Every function accepts prog == nullptr.
void progress_update(progressState* prog, double d);
void progress_subrange_start(progressState* prog, progressState* sub, double a, double b);
void progress_subrange_end(progressState* prog, progressState* sub);

}  // namespace tracelib::detail
