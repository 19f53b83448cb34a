/*
 * Shared GIF checks: whether the bytes left can hold a frame of a given size, and which palette
 * entry becomes transparent and which one fills the screen outside the first frame.
 */
#include "gif_screen.h"

#include <string>

namespace imageio {

std::optional<tracelib::Error> gifTooShort(uint64_t frameWidth, uint64_t frameHeight,
                                           uint64_t available, uint64_t fileSize) {
  // Three bits per code over 4096 pixels: a 65536x65536 frame needs at least 65536 * 65536 * 3 /
  // 32768 = 393216 bytes.
  const uint64_t least = frameWidth * frameHeight * 3 / (8 * 4096);
  if (available >= least) return std::nullopt;
  return tracelib::Error("gif: file truncated: " + std::to_string(frameWidth) + "x" +
                         std::to_string(frameHeight) + " pixels need more than " +
                         std::to_string(fileSize) + " bytes");
}

uint8_t markTransparency(std::vector<tracelib::NRGBA8>& palette, int clear,
                         bool frameCoversScreen) {
  if (clear >= static_cast<int>(palette.size())) clear = -1;
  if (clear >= 0) palette[static_cast<size_t>(clear)].A = 0;
  if (frameCoversScreen) return 0;
  // With no transparent index and all 256 entries taken, entry 0 fills the screen as it stands.
  if (clear < 0 && palette.size() < 256) {
    clear = static_cast<int>(palette.size());
    palette.push_back({0, 0, 0, 0});
  }
  return static_cast<uint8_t>(clear >= 0 ? clear : 0);
}

}  // namespace imageio
