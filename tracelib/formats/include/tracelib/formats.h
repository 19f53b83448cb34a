// Output formats beyond SVG, in a library of their own because they need
// zlib (PDF) and dxflib (DXF); the core tracing library stays standard-only.
#pragma once

#include "tracelib/formats_export.h"

namespace tracelib {

// Adds the backends "pdf" (PDF 1.4, one page in points) and "dxf" (drawing in
// pixel units, y upward) to the library's registry. Call at program start-up,
// before anything renders; further calls do nothing.
TRACELIB_FORMATS_EXPORT void RegisterFormatBackends();

}  // namespace tracelib
