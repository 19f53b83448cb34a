#include "platform/system.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <thread>

#include "platform/utf16.h"

namespace platform {

uint64_t physicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

int processorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return std::popcount(static_cast<unsigned long long>(process));
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The narrow environment is in the ANSI code page; the wide one holds every name.
std::string environmentValue(const char* name) {
  const wchar_t* value = ::_wgetenv(widen(name).c_str());
  return value ? narrow(value) : std::string();
}

}  // namespace platform
