/*
 * Sets the startup flags so the child starts with its window hidden.
 */
#include "sys_windows.h"

namespace dropdeck {

void hideConsoleWindow(STARTUPINFOW& startup) {
  startup.dwFlags |= STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
}

}  // namespace dropdeck
