// The caller's parallel loop, lent to the library.
#pragma once

#include <cstdint>
#include <functional>

namespace tracelib {

// Runs body(i) for every i in [0, n), possibly on several threads at once;
// returns when all calls have returned. Lets a caller lend the library its
// scheduler without the library depending on one.
using ParallelFor = std::function<void(int64_t n, const std::function<void(int64_t i)>& body)>;

}  // namespace tracelib
