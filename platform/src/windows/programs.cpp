#include "platform/programs.h"

#include <windows.h>

#include <system_error>

namespace platform {

char pathListSeparator() { return ';'; }

std::string programFileName(std::string_view stem) { return std::string(stem) + ".exe"; }

// Windows runs any regular file of a program's name: there is no execute bit.
bool isProgramFile(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

std::filesystem::path ownProgramFolder() {
  std::wstring buffer(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return {};
  buffer.resize(n);
  return std::filesystem::path(buffer).parent_path();
}

}  // namespace platform
