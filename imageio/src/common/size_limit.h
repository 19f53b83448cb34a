// The refusal every decoder gives an image of more pixels than the caller allows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tracelib/error.h"

namespace imageio {

// "<format>: image too large: WxH pixels (the limit is N pixels)".
inline tracelib::Error imageTooLarge(std::string_view format, uint64_t width, uint64_t height,
                                     uint64_t maxPixels) {
  return tracelib::Error(std::string(format) + ": image too large: " + std::to_string(width) +
                         "x" + std::to_string(height) + " pixels (the limit is " +
                         std::to_string(maxPixels) + " pixels)");
}

}  // namespace imageio
