// The image data of a plain PNG inflated in one call, several times faster
// than inflating it in pieces, and its rows unfiltered in place. Only files
// whose image data is laid out cleanly take this way; for every other file
// (and every fault) the caller decodes with libspng, which then gives the
// same pixels or reports the fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "png_forms.h"

namespace imageio {

// Where the image-data chunks lie, found without decoding anything.
struct PngImageData {
  std::vector<std::pair<size_t, size_t>> chunks;  // payload offset, length
  size_t totalBytes = 0;
  // Bytes the inflated scanlines take (a filter byte before every row), and
  // the joined chunks when there are several.
  uint64_t workingBytes = 0;
};

// The image-data chunks of a non-interlaced file when they run on without a
// critical chunk (or tRNS) between them, each checksum holds, and an empty
// IEND with a sound checksum ends the file right after them: nothing
// otherwise. The chunks before the image data are left to libspng.
std::optional<PngImageData> findPlainImageData(std::span<const uint8_t> file,
                                               const PngHeader& header);

// A file's scanlines, inflated whole; rows are unfiltered in order.
class PngScanlines {
 public:
  // Nothing when the data does not inflate to exactly the image's scanlines,
  // a row names an unknown filter, or memory runs short.
  static std::optional<PngScanlines> inflate(std::span<const uint8_t> file,
                                             const PngImageData& data, const PngHeader& header);

  // Row y's raw samples; rows must be asked for top to bottom, each once.
  const uint8_t* unfilterRow(uint32_t y);

 private:
  PngScanlines() = default;
  std::unique_ptr<uint8_t[]> bytes_;
  std::vector<uint8_t> zeroRow_;  // the row above the first
  size_t rowBytes_ = 0;
  size_t pixelBytes_ = 1;  // distance to the byte that Sub, Average and Paeth use
};

}  // namespace imageio
