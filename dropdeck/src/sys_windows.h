// The launcher's only Windows-specific call.
#pragma once

#ifdef _WIN32
#include <windows.h>

namespace dropdeck {

// Makes the child described by `startup` start with its console window hidden.
void hideConsoleWindow(STARTUPINFOW& startup);

}  // namespace dropdeck
#endif
