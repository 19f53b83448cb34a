// Where dropdeck finds the tracer and keeps its settings.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dropdeck {

// The places searched for the tracer, in order.
struct TracerSearch {
  std::filesystem::path workingDir = ".";  // "./curvelle" first
  std::filesystem::path ownDir;            // then beside dropdeck itself (empty: unknown)
  std::string pathVariable;                // then the folders of PATH
};

// The tracer's file name on this system ("curvelle", or "curvelle.exe").
std::string_view tracerFileName();

// The first executable tracer in the search order, or nothing.
std::optional<std::filesystem::path> findCurvelle(const TracerSearch& search);

// The search of the running program: its working folder, its own folder, PATH.
TracerSearch currentTracerSearch();

// config.json in the working folder when that folder is writable; otherwise
// dropdeck/config.json in the user's configuration folder (on POSIX systems
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config).
std::filesystem::path chooseConfigFile(bool workingFolderWritable, std::string_view configHome,
                                       std::string_view home);

// chooseConfigFile for the running program's working folder and environment.
std::filesystem::path configFile();

// Saves the options line to `file`, creating its folder first when needed.
// Errors are ignored, as for saveConfig.
void saveSettings(std::string_view flags, const std::filesystem::path& file);

}  // namespace dropdeck
