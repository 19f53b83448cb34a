// Where a program keeps a user's settings, by the system's conventions.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// The folder of a user's settings from the variables the system reads for it:
// on POSIX systems configHome ($XDG_CONFIG_HOME) when it is an absolute path,
// else home ($HOME) with ".config"; on Windows home (%APPDATA%) itself, and
// configHome is not used. Empty when neither gives one.
std::filesystem::path userSettingsFolder(std::string_view configHome, std::string_view home);

// userSettingsFolder for this process's environment.
std::filesystem::path userSettingsFolder();

// Whether a settings file of this name belongs in the working folder (a
// portable layout): on Windows whenever that folder is writable; on POSIX
// systems only when it already holds such a file, so a start from the desktop
// menu, in the home folder, leaves no settings file there.
bool settingsInWorkingFolder(std::string_view fileName);

}  // namespace platform
