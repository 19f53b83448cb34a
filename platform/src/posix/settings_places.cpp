/*
 * Finds the user's settings folder: XDG_CONFIG_HOME when it holds an absolute path, otherwise
 * HOME/.config, otherwise an empty path.
 */
#include "platform/settings_places.h"

#include <system_error>

#include "platform/paths.h"
#include "platform/system.h"

namespace platform {

std::filesystem::path userSettingsFolder(std::string_view configHome, std::string_view home) {
  // A relative value is ignored, so XDG_CONFIG_HOME "cfg" with HOME "/home/u" gives
  // "/home/u/.config".
  if (!configHome.empty() && pathFromUtf8(configHome).is_absolute()) return pathFromUtf8(configHome);
  if (!home.empty()) return pathFromUtf8(home) / ".config";
  return {};
}

std::filesystem::path userSettingsFolder() {
  return userSettingsFolder(environmentValue("XDG_CONFIG_HOME"), environmentValue("HOME"));
}

bool settingsInWorkingFolder(std::string_view fileName) {
  std::error_code ec;
  // A relative name is tested against the current working folder, and an error counts as absent.
  return std::filesystem::is_regular_file(pathFromUtf8(fileName), ec);
}

}  // namespace platform
