// What the formats library (tracelib/formats) uses of this library's
// internals. A shared libtracelib exports these beside its public interface,
// though no installed header declares them; nothing else inside is exported.
#pragma once

#include "tracelib/export.h"

#define TRACELIB_COMPANION TRACELIB_EXPORT
