// Finding and naming programs on this system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The separator between the folders of PATH (';' on Windows, ':' elsewhere).
char pathListSeparator();

// The file name of the program called stem ("curvelle.exe" on Windows).
std::string programFileName(std::string_view stem);

// Whether file is a regular file that this user may run.
bool isProgramFile(const std::filesystem::path& file);

// The folder holding the running program's own file; empty when unknown.
std::filesystem::path ownProgramFolder();

}  // namespace platform
