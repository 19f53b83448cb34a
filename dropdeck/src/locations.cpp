/*
 * Decides where the tracer program and the settings file are looked for. findCurvelle searches in
 * a fixed order: the program's own folder, then each non-empty PATH entry from left to right, then
 * the working folder. It returns the first candidate that the platform accepts as a program file.
 * chooseConfigFile and configFile pick either config.json in the working folder or a dropdeck
 * subfolder of the user settings folder, and saveSettings creates that subfolder before writing.
 */
#include "locations.h"

#include <cstdlib>
#include <system_error>

#include "config.h"
#include "platform/paths.h"
#include "platform/programs.h"
#include "platform/settings_places.h"
#include "platform/system.h"

namespace dropdeck {

namespace {

std::string envValue(const char* name) { return platform::environmentValue(name); }

const std::filesystem::path kLocalConfig = "config.json";

std::filesystem::path configFileIn(const std::filesystem::path& settingsFolder) {
  // Without a settings folder, nowhere better: saving will fail quietly.
  if (settingsFolder.empty()) return kLocalConfig;
  return settingsFolder / "dropdeck" / "config.json";
}

}  // namespace

std::string tracerFileName() { return platform::programFileName("curvelle"); }

std::optional<std::filesystem::path> findCurvelle(const TracerSearch& search) {
  const std::filesystem::path name(tracerFileName());
  if (!search.ownDir.empty() && platform::isProgramFile(search.ownDir / name))
    return search.ownDir / name;
  std::string_view rest = search.pathVariable;
  while (!rest.empty()) {
    // With ':' as separator, "/a::/b" yields "/a", "" and "/b"; the empty entry is skipped.
    size_t end = rest.find(platform::pathListSeparator());
    std::string_view folder = rest.substr(0, end);
    // An empty entry would mean the working folder, which comes last.
    if (!folder.empty() && platform::isProgramFile(platform::pathFromUtf8(folder) / name)) {
      return platform::pathFromUtf8(folder) / name;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // The working folder is tried only after every PATH entry.
  if (platform::isProgramFile(search.workingDir / name)) return search.workingDir / name;
  return std::nullopt;
}

TracerSearch currentTracerSearch() {
  TracerSearch search;
  search.ownDir = platform::ownProgramFolder();
  search.pathVariable = envValue("PATH");
  return search;
}

// Unlike configFile, the two folder strings come in as parameters and are handed to
// userSettingsFolder rather than read from the environment.
std::filesystem::path chooseConfigFile(bool useWorkingFolder, std::string_view configHome,
                                       std::string_view home) {
  if (useWorkingFolder) return kLocalConfig;
  return configFileIn(platform::userSettingsFolder(configHome, home));
}

std::filesystem::path configFile() {
  // The platform check is given the file name; when it says yes, the relative path is used.
  if (platform::settingsInWorkingFolder("config.json")) return kLocalConfig;
  return configFileIn(platform::userSettingsFolder());
}

void saveSettings(std::string_view flags, const std::filesystem::path& file) {
  // A bare file name has no parent, so nothing is created. Errors from create_directories are
  // ignored, so a failure only makes saveConfig's write fail, and that failure is ignored too.
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
  }
  saveConfig(flags, file);
}

}  // namespace dropdeck
