// Invariants every decoded image must hold; a violation aborts so that the
// fuzzer reports it (the stages after decoding index by these sizes).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "tracelib/image.h"

namespace curvelle::fuzz {

// A smaller pixel limit than the program's keeps every run fast; the limit
// check itself is the same code.
inline constexpr uint64_t kMaxFuzzPixels = uint64_t{1} << 22;

inline void checkImage(const tracelib::Image& img) {
  const int64_t w = img.Bounds.width(), h = img.Bounds.height();
  if (w < 0 || h < 0 || img.Pix.size() != img.Stride * static_cast<uint64_t>(h)) std::abort();
  if (img.Format == tracelib::PixelFormat::Paletted) {
    if (img.Palette.empty() || img.Palette.size() > 256) std::abort();
    if (!img.Pix.empty() &&
        *std::max_element(img.Pix.begin(), img.Pix.end()) >= img.Palette.size()) {
      std::abort();
    }
  }
}

}  // namespace curvelle::fuzz
