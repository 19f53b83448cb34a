// Image decoding: PNG and BMP, recognised by their first bytes.
#pragma once

#include <cstdint>
#include <span>

#include "tracelib/error.h"
#include "tracelib/image.h"

namespace curvelle {

// Largest decoded image accepted, in pixels (refused with a clear error beyond).
inline constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 28;

// Content of neither format gives the error "image: unknown format". Images of
// more than maxPixels pixels are refused before their pixels are allocated.
tracelib::Result<tracelib::Image> decodeImage(std::span<const uint8_t> bytes,
                                              uint64_t maxPixels = kMaxDecodedPixels);

tracelib::Result<tracelib::Image> decodePng(std::span<const uint8_t> bytes,
                                            uint64_t maxPixels = kMaxDecodedPixels);
tracelib::Result<tracelib::Image> decodeBmp(std::span<const uint8_t> bytes,
                                            uint64_t maxPixels = kMaxDecodedPixels);

}  // namespace curvelle
