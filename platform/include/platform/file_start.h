// The first bytes of a file, for telling its kind before anything else is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct FileStart {
  std::vector<uint8_t> bytes;  // at most the bytes asked for; fewer when the file is shorter
  std::string refusal;         // why nothing was read ("not a file", "cannot be read…"), or empty
};

// Reads up to max bytes from the start of the regular file at path. Other
// kinds of file are refused without waiting on them (a FIFO has no writer).
FileStart readFileStart(const std::filesystem::path& path, size_t max);

}  // namespace platform
