/*
 * Maps each error code to a short English name, and builds the out-of-memory error with that name
 * as its text.
 */
#include "tracelib/error.h"

namespace tracelib {

const char* ErrcName(Errc code) {
  switch (code) {
    case Errc::Other: return "failure";
    case Errc::OutOfMemory: return "out of memory";
    case Errc::TracingFailed: return "tracing failed";
    case Errc::TracingIncomplete: return "tracing incomplete";
    case Errc::UnsupportedBackend: return "unsupported backend";
    case Errc::UnsupportedFormat: return "unsupported format";
    case Errc::InvalidArgument: return "invalid argument";
    case Errc::InputOutput: return "input/output failure";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to Errc.
  return "unknown error";
}

Error OutOfMemoryError() { return Error(Errc::OutOfMemory, ErrcName(Errc::OutOfMemory)); }

}  // namespace tracelib
