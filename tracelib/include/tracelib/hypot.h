// sqrt(x² + y²) with the same bits on every system. The C runtimes' hypot
// differ in the last bit (MinGW's from glibc's), which now and then moves a
// written coordinate by one in its last digit; this one is built from
// correctly rounded operations only and gives glibc's results.
#pragma once

#include "tracelib/export.h"

namespace tracelib {

TRACELIB_EXPORT double hypot(double x, double y);

}  // namespace tracelib
