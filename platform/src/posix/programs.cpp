/*
 * The POSIX answers about programs: search-list entries are split on colons, a program's file name
 * is its stem unchanged, and a program is a regular file this process may execute.
 */
#include "platform/programs.h"

#include <unistd.h>

#include <system_error>

namespace platform {

char pathListSeparator() { return ':'; }

std::string programFileName(std::string_view stem) { return std::string(stem); }

bool isProgramFile(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

std::filesystem::path ownProgramFolder() {
  std::error_code ec;
  // If the link cannot be read, an empty path is returned instead of an error.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

}  // namespace platform
