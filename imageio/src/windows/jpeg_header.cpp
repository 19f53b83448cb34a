/*
 * Walks a JPEG's marker segments from the start-of-image marker up to the first scan or the end
 * marker, without decoding anything. Along the way it takes the size and component count from the
 * frame header, the orientation from EXIF, and a lower bound on the bytes the first scan needs.
 * The walk stops at the first byte that breaks the segment structure and keeps whatever it found
 * before that point.
 */
#include "jpeg_header.h"

#include <algorithm>

#include "orientation.h"

namespace imageio {

namespace {

bool isFrameHeader(uint8_t marker) {
  // SOF0 to SOF15 but DHT (c4), JPG (c8) and DAC (cc).
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// The fewest 8x8 blocks of any component (libjpeg's width_in_blocks times
// height_in_blocks), over the bytes after the segment's length.
uint64_t fewestBlocks(std::span<const uint8_t> sof) {
  // A frame header holds the precision, the height, the width and the component count (6 bytes),
  // then 3 bytes per component: its id, its sampling factors and its table.
  if (sof.size() < 6) return 0;
  const uint64_t height = uint64_t{sof[1]} << 8 | sof[2];
  const uint64_t width = uint64_t{sof[3]} << 8 | sof[4];
  const size_t count = sof[5];
  if (count == 0 || sof.size() < 6 + 3 * count) return 0;
  uint64_t hMax = 1, vMax = 1;
  for (size_t i = 0; i < count; ++i) {
    // Sampling factors are packed into one byte: the high nibble is horizontal and the low nibble
    // is vertical.
    hMax = std::max<uint64_t>(hMax, sof[6 + 3 * i + 1] >> 4);
    vMax = std::max<uint64_t>(vMax, sof[6 + 3 * i + 1] & 15);
  }
  uint64_t fewest = UINT64_MAX;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t h = sof[6 + 3 * i + 1] >> 4, v = sof[6 + 3 * i + 1] & 15;
    // The rounded-up blocks across the component. For width 100, h 1 and hMax 2, this gives (100 +
    // 15) / 16 = 7, because the component is 50 samples wide.
    const uint64_t across = (width * h + 8 * hMax - 1) / (8 * hMax);
    const uint64_t down = (height * v + 8 * vMax - 1) / (8 * vMax);
    fewest = std::min(fewest, across * down);
  }
  return fewest;
}

}  // namespace

JpegHeaderFacts readJpegHeaderFacts(std::span<const uint8_t> jpeg) {
  constexpr uint8_t kApp1 = 0xe1, kStartOfScan = 0xda, kEnd = 0xd9;
  JpegHeaderFacts facts;
  // Without the start-of-image marker, every fact stays at its default.
  if (jpeg.size() < 2 || jpeg[0] != 0xff || jpeg[1] != 0xd8) return facts;
  size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xff) break;
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    if (marker == kStartOfScan || marker == kEnd) break;
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    // The length counts its own two bytes, and the segment must end inside the file.
    if (length < 2 || jpeg.size() - at - 2 < length) break;
    const std::span<const uint8_t> body = jpeg.subspan(at + 4, length - 2);
    // Only the first orientation other than 1 is kept.
    if (marker == kApp1 && facts.orientation == 1) facts.orientation = exifOrientation(body);
    if (isFrameHeader(marker) && body.size() >= 6) {
      facts.height = uint64_t{body[1]} << 8 | body[2];
      facts.width = uint64_t{body[3]} << 8 | body[4];
      facts.components = body[5];
      // Arithmetic coding: SOF9 and up.
      facts.leastDataBytes = marker < 0xc9 ? fewestBlocks(body) / 8 : 0;
    }
    at += 2 + length;
  }
  return facts;
}

}  // namespace imageio
