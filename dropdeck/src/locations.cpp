#include "locations.h"

#include <cstdlib>
#include <system_error>

#include "child_process.h"
#include "config.h"
#include "platform/paths.h"
#include "platform/system.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace dropdeck {

namespace {

#ifdef _WIN32
constexpr char kPathSeparator = ';';
#else
constexpr char kPathSeparator = ':';
#endif

bool isProgram(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
#ifdef _WIN32
  return true;
#else
  return ::access(file.c_str(), X_OK) == 0;
#endif
}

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

std::string_view tracerFileName() {
#ifdef _WIN32
  return "curvelle.exe";
#else
  return "curvelle";
#endif
}

std::optional<std::filesystem::path> findCurvelle(const TracerSearch& search) {
  const std::filesystem::path name(tracerFileName());
  if (!search.ownDir.empty() && isProgram(search.ownDir / name)) return search.ownDir / name;
  std::string_view rest = search.pathVariable;
  while (!rest.empty()) {
    size_t end = rest.find(kPathSeparator);
    std::string_view folder = rest.substr(0, end);
    // An empty entry would mean the working folder, which comes last.
    if (!folder.empty() && isProgram(platform::pathFromUtf8(folder) / name)) {
      return platform::pathFromUtf8(folder) / name;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (isProgram(search.workingDir / name)) return search.workingDir / name;
  return std::nullopt;
}

TracerSearch currentTracerSearch() {
  TracerSearch search;
  search.ownDir = executableDir();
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
