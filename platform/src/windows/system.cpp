#include "platform/system.h"

#include <windows.h>

#include <cstdlib>

#include "platform/utf16.h"

namespace platform {

uint64_t physicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

// The narrow environment is in the ANSI code page; the wide one holds every name.
std::string environmentValue(const char* name) {
  const wchar_t* value = ::_wgetenv(widen(name).c_str());
  return value ? narrow(value) : std::string();
}

}  // namespace platform
