// Whole reads and writes on file descriptors, and the system's error texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tracelib/error.h"

namespace curvelle {

// "<op> <name>: <system reason>", the form of every file-system error shown.
std::string systemErrorText(const std::string& op, const std::string& name, int err);

// All bytes up to end of input; a read error names the input.
tracelib::Result<std::vector<uint8_t>> readAll(int fd, const std::string& name);

// Writes all bytes, resuming after signals and short writes; 0 or the errno.
int writeAll(int fd, std::string_view bytes);

}  // namespace curvelle
