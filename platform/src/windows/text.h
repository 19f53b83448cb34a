// UTF-8 and UTF-16 on Windows, and the system's error texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform::detail {

// Bytes that are not UTF-8 become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// "<op> <name>: <reason>"; common errors read as on POSIX systems.
std::string errorText(const char* op, const std::string& name, DWORD error);

}  // namespace platform::detail
