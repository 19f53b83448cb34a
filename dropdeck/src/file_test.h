// The quick header test that decides which dropped files go to the tracer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace dropdeck {

// At most this many leading bytes are read from a dropped file.
inline constexpr size_t kHeaderBytes = 30;

// Accepts BMPs of at most 8 bits per pixel and PNGs that are indexed, or grey
// of at most 8 bits; `head` is the file's first bytes (up to kHeaderBytes).
bool headerAccepted(std::span<const uint8_t> head);

// Reads the start of the file and applies headerAccepted. Unreadable, empty and
// non-regular files are rejected.
bool fileTest(const std::filesystem::path& path);

}  // namespace dropdeck
