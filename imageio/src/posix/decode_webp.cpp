// WebP: not decoded yet; the error says so instead of a crash or a wrong
// picture.
#include "imageio/decode.h"

namespace imageio {

tracelib::Result<tracelib::Image> decodeWebp(std::span<const uint8_t>, uint64_t,
                                             const DecodeGate&) {
  return tracelib::Error("webp: this build of curvelle does not read WebP");
}

}  // namespace imageio
