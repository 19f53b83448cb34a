// The drop-zone picture, decoded from the BMP embedded in the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tracelib/image.h"

namespace dropdeck {

// 8-bit RGBA, not premultiplied, rows from the top without padding.
struct RgbaPicture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;  // Width * Height * 4 bytes
};

// Every pixel of `image` as 8-bit RGBA, whatever form the decoder gave it;
// nothing when its pixel buffer does not match its bounds.
std::optional<RgbaPicture> toRgba(const tracelib::Image& image);

// Decodes the BMP bytes; nothing when they do not decode.
std::optional<RgbaPicture> decodePicture(std::span<const uint8_t> bmp);

// The embedded drop-zone picture DD.bmp, decoded.
std::optional<RgbaPicture> dropZonePicture();

}  // namespace dropdeck
