// What the Windows JPEG decoder reads from a JPEG file's marker segments
// itself, with the same rules as libjpeg's reading of them elsewhere.
#pragma once

#include <cstdint>
#include <span>

namespace imageio {

struct JpegHeaderFacts {
  // From the frame header; all 0 when the file has none before its first scan.
  uint64_t width = 0, height = 0;
  int components = 0;
  // The first EXIF orientation other than 1 among the APP1 segments before
  // the first scan; 1 when there is none or the segments are damaged.
  int orientation = 1;
  // The first scan codes every block of at least one component, each in a
  // Huffman code of one bit or more: a file this short cannot hold the image
  // its frame header declares. 0 for arithmetic coding (less than a bit per
  // block) and when there is no frame header.
  uint64_t leastDataBytes = 0;
};

JpegHeaderFacts readJpegHeaderFacts(std::span<const uint8_t> jpeg);

}  // namespace imageio
