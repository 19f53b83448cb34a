// The process's standard streams and command line.
#pragma once

namespace platform {

// Whether standard input is a character device (a console, terminal or the
// null device). Standard input that cannot be examined counts as one: there
// is nothing to read from it.
bool standardInputIsCharacterDevice();

}  // namespace platform
