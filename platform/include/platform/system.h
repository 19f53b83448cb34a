// Facts about the machine the program runs on.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Installed physical memory in bytes; 0 when it cannot be determined.
uint64_t physicalMemoryBytes();

// Processors this process may run on; at least 1.
int processorCount();

// An environment variable's value as UTF-8; empty when it is not set.
std::string environmentValue(const char* name);

}  // namespace platform
