// Where dropdeck finds the tracer and keeps its settings.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dropdeck {

// The places searched for the tracer, in order. The working folder comes
// last: a program of that name in whatever folder dropdeck was started from
// (a downloads folder) must not win over the installed one.
struct TracerSearch {
  std::filesystem::path ownDir;            // beside dropdeck itself first (empty: unknown)
  std::string pathVariable;                // then the folders of PATH
  std::filesystem::path workingDir = ".";  // then "./curvelle"
};

// The tracer's file name on this system ("curvelle", or "curvelle.exe").
std::string tracerFileName();

// The first executable tracer in the search order, or nothing.
std::optional<std::filesystem::path> findCurvelle(const TracerSearch& search);

// The search of the running program: its own folder, PATH, its working folder.
TracerSearch currentTracerSearch();

// config.json in the working folder when `useWorkingFolder`; otherwise
// dropdeck/config.json in the user's configuration folder (on POSIX systems
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config).
// configFile() decides: on POSIX systems the working folder is used only when
// it already holds a config.json (a portable layout), so a start from the
// desktop menu, in the home folder, leaves no config.json there; on Windows
// whenever that folder is writable.
std::filesystem::path chooseConfigFile(bool useWorkingFolder, std::string_view configHome,
                                       std::string_view home);

// chooseConfigFile for the running program's working folder and environment.
std::filesystem::path configFile();

// Saves the options line to `file`, creating its folder first when needed.
// Errors are ignored, as for saveConfig.
void saveSettings(std::string_view flags, const std::filesystem::path& file);

}  // namespace dropdeck
