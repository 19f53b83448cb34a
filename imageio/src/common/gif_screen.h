// What every system's GIF decoder shares: the least data a frame needs, and
// how the first frame's transparency and the screen around it are coloured.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tracelib/error.h"
#include "tracelib/image.h"

namespace imageio {

// LZW codes are at least 3 bits long and one code stands for at most 4096
// pixels: a frame in fewer bytes than this is cut short. The refusal, or
// nothing when `available` bytes may hold the frame.
std::optional<tracelib::Error> gifTooShort(uint64_t frameWidth, uint64_t frameHeight,
                                           uint64_t available, uint64_t fileSize);

// Gives the transparent index (`clear`, -1 for none; an index past the
// palette counts as none) alpha 0 and returns the index that fills the
// screen around a frame that does not cover it: the transparent index, or
// a transparent entry of its own when the palette has room.
uint8_t markTransparency(std::vector<tracelib::NRGBA8>& palette, int clear, bool frameCoversScreen);

}  // namespace imageio
