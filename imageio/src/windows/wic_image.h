// A frame of the Windows Imaging Component as an image of the forms every
// system's decoders give: its native pixels are turned into the samples a PNG
// file of the same kind would store, and pngImageFromRaw makes the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "imageio/decode.h"
#include "png_forms.h"
#include "wic_frame.h"

namespace imageio {

// The PNG colour type and depth that hold a native form's samples exactly
// (CMYK as RGB); nothing for indexed forms, whose palette is the caller's.
std::optional<PngHeader> pngFormOf(const WicLayout& layout, uint32_t width, uint32_t height);

// The native pixels as raw PNG samples of `header` (big-endian, packed high
// bit first), each sample rescaled exactly to the header's depth.
tracelib::Result<std::vector<uint8_t>> rawSamples(const WicPixels& pixels, const PngHeader& header,
                                                  std::string_view format);

// The opened frame as an image, upright by `orientation` (1 to 8, as in
// EXIF). The size is checked against maxPixels and the gate called (with the
// upright sides) before the pixels are allocated.
tracelib::Result<tracelib::Image> wicFrameImage(const WicFrame& frame, std::string_view format,
                                                uint64_t maxPixels, const DecodeGate& gate,
                                                int orientation = 1);

}  // namespace imageio
