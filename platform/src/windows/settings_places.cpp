/*
 * Finds the user settings folder from a home value, which the no-argument form reads from APPDATA,
 * and tests whether the working folder is writable.
 */
#include "platform/settings_places.h"

#include <io.h>

#include "platform/paths.h"
#include "platform/system.h"

namespace platform {

std::filesystem::path userSettingsFolder(std::string_view, std::string_view home) {
  // An unset or empty APPDATA yields an empty path.
  if (home.empty()) return {};
  return pathFromUtf8(home);
}

std::filesystem::path userSettingsFolder() {
  return userSettingsFolder("", environmentValue("APPDATA"));
}

bool settingsInWorkingFolder(std::string_view) { return ::_waccess(L".", 2) == 0; }

}  // namespace platform
