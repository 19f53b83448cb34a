// The quick header test that decides which dropped files go to the tracer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace dropdeck {

// At most this many leading bytes are read from a dropped file.
inline constexpr size_t kHeaderBytes = 30;

// Why a file of this start is not traced ("RGB PNG: more than 256 colours"),
// or empty when it is: BMPs of at most 8 bits per pixel and PNGs that are
// indexed, or grey of at most 8 bits, are. `head` is the file's first bytes
// (up to kHeaderBytes).
std::string headerRefusal(std::span<const uint8_t> head);

inline bool headerAccepted(std::span<const uint8_t> head) { return headerRefusal(head).empty(); }

// Reads the start of the file and applies headerRefusal; unreadable, empty
// and non-regular files are refused too. Empty when the file is accepted.
std::string fileRefusal(const std::filesystem::path& path);

inline bool fileTest(const std::filesystem::path& path) { return fileRefusal(path).empty(); }

}  // namespace dropdeck
