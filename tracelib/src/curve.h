// Private curves and their public view.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>

#include "alloc_failure.h"
#include "tracelib/path.h"

namespace tracelib::detail {

// Resets every field, then allocates the n-entry arrays zero-filled.
// Returns 0, or 1 when an allocation fails.
int privcurve_init(privCurve& curve, int64_t n);

// c views N, Tag and C of pc; nothing is copied.
void privcurve_to_curve(const privCurve& pc, Curve& c);

// Runs a stage body, turning an allocation failure into status 1.
template <class F>
int allocStatus(F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    noteAllocationFailure();
    return 1;
  } catch (const std::length_error&) {
    noteAllocationFailure();
    return 1;
  }
}

}  // namespace tracelib::detail
