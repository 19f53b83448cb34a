// The system's error texts on Windows.
#pragma once

#include <windows.h>

#include <string>

#include "platform/utf16.h"

namespace platform::detail {

// "<op> <name>: <reason>"; common errors read as on POSIX systems.
std::string errorText(const char* op, const std::string& name, DWORD error);

}  // namespace platform::detail
