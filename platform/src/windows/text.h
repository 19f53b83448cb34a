// The system's error texts on Windows.
#pragma once

#include <windows.h>

#include <string>

#include "platform/utf16.h"

namespace platform::detail {

// "<op> <name>: <reason>"; common errors read as on POSIX systems.
std::string errorText(const char* op, const std::string& name, DWORD error);

// The UTF-16 path the file functions get for a UTF-8 one: as it is while it
// fits the classic limit, else absolute in the "\\?\" form, which has none.
std::wstring systemPath(std::string_view utf8);

}  // namespace platform::detail
