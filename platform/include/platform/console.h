// The process's standard streams and command line.
#pragma once

#include <string_view>

#include "tracelib/error.h"

namespace platform {

// Whether standard input is a character device (a console, terminal or the
// null device). Standard input that cannot be examined counts as one: there
// is nothing to read from it.
bool standardInputIsCharacterDevice();

// Writes all bytes to standard error in one piece. A console receives the
// text as whole characters (on Windows through its wide-character output).
tracelib::Status writeStandardError(std::string_view bytes);

}  // namespace platform
