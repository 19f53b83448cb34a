// The drop window, built with GTK 3.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "picture.h"

namespace dropdeck {

// Builds the window with the options line and the drop-zone picture (none:
// an empty picture area) and runs it until it is closed, when the options line
// is saved to `configFile`. Returns the message
// of a failed window creation, or nothing after a normal close.
std::optional<std::string> runDropWindow(int& argc, char**& argv, const std::string& flags,
                                         const std::optional<RgbaPicture>& picture,
                                         const std::filesystem::path& configFile);

// The drop handler: starts the tracer on the paths that pass the file test.
// Runs on the UI thread; the toolkit's drops and the test hook both end here.
void onFilesDropped(const std::vector<std::string>& paths);

}  // namespace dropdeck
