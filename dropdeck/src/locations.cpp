#include "locations.h"

#include <cstdlib>
#include <system_error>

#include "config.h"
#include "platform/paths.h"
#include "platform/programs.h"
#include "platform/system.h"

#ifdef _WIN32
#include <io.h>
#endif

namespace dropdeck {

namespace {

std::string envValue(const char* name) { return platform::environmentValue(name); }

#ifdef _WIN32
bool workingFolderWritable() { return ::_waccess(L".", 2) == 0; }
#else
bool workingFolderHoldsConfig() {
  std::error_code ec;
  return std::filesystem::is_regular_file("config.json", ec);
}
#endif

}  // namespace

std::string tracerFileName() { return platform::programFileName("curvelle"); }

std::optional<std::filesystem::path> findCurvelle(const TracerSearch& search) {
  const std::filesystem::path name(tracerFileName());
  if (!search.ownDir.empty() && platform::isProgramFile(search.ownDir / name))
    return search.ownDir / name;
  std::string_view rest = search.pathVariable;
  while (!rest.empty()) {
    size_t end = rest.find(platform::pathListSeparator());
    std::string_view folder = rest.substr(0, end);
    // An empty entry would mean the working folder, which comes last.
    if (!folder.empty() && platform::isProgramFile(platform::pathFromUtf8(folder) / name)) {
      return platform::pathFromUtf8(folder) / name;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (platform::isProgramFile(search.workingDir / name)) return search.workingDir / name;
  return std::nullopt;
}

TracerSearch currentTracerSearch() {
  TracerSearch search;
  search.ownDir = platform::ownProgramFolder();
  search.pathVariable = envValue("PATH");
  return search;
}

std::filesystem::path chooseConfigFile(bool useWorkingFolder, std::string_view configHome,
                                       std::string_view home) {
  const std::filesystem::path local = "config.json";
  if (useWorkingFolder) return local;
  std::filesystem::path base;
  if (!configHome.empty() && platform::pathFromUtf8(configHome).is_absolute()) {
    base = platform::pathFromUtf8(configHome);
  } else if (!home.empty()) {
#ifdef _WIN32
    base = platform::pathFromUtf8(home);
#else
    base = platform::pathFromUtf8(home) / ".config";
#endif
  } else {
    return local;  // nowhere better: saving will fail quietly
  }
  return base / "dropdeck" / "config.json";
}

std::filesystem::path configFile() {
#ifdef _WIN32
  return chooseConfigFile(workingFolderWritable(), "", envValue("APPDATA"));
#else
  return chooseConfigFile(workingFolderHoldsConfig(), envValue("XDG_CONFIG_HOME"),
                          envValue("HOME"));
#endif
}

void saveSettings(std::string_view flags, const std::filesystem::path& file) {
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
  }
  saveConfig(flags, file);
}

}  // namespace dropdeck
