// The remembered options line, kept in config.json in the working directory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dropdeck {

struct Config {
  std::string Flags;  // JSON key "flags"
};

inline constexpr std::string_view kDefaultFlags = "-C";

// The options line to show at start: the stored "flags" (empty when missing or
// null), or "-C" when the file is missing, unreadable or not a valid config.
std::string loadConfig(const std::filesystem::path& file = "config.json");

// Replaces the file with {"flags": flags}; errors are ignored. The old file stays
// intact until the new one is complete.
void saveConfig(std::string_view flags, const std::filesystem::path& file = "config.json");

// The bytes saveConfig writes: two-space indentation, no final newline, and
// <, >, & escaped as \u003c, \u003e, \u0026.
std::string configJson(std::string_view flags);

// The options line as stored: every line break of the text edit as CR LF.
std::string withCrLf(std::string_view text);

}  // namespace dropdeck
