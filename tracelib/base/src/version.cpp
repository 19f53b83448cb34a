/*
 * Returns the library's version string, fixed when this file is compiled.
 */
#include "tracelib/version.h"

namespace tracelib {

const char* Version() { return TRACELIB_VERSION_STRING; }

}  // namespace tracelib
