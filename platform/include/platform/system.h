// Facts about the machine the program runs on.
#pragma once

#include <cstdint>

namespace platform {

// Installed physical memory in bytes; 0 when it cannot be determined.
uint64_t physicalMemoryBytes();

}  // namespace platform
