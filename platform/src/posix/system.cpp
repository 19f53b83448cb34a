/*
 * Reports machine facts on POSIX: physical memory through sysconf, the number of processors this
 * process may run on, and environment variable values, where an unset variable reads as empty.
 */
#include "platform/system.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <cstdlib>

namespace platform {

uint64_t physicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // A result of 0 means unknown, and is returned when either query fails.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

int processorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask can allow fewer processors than the machine has. The fallback never reports
  // fewer than 1.
  if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace platform
