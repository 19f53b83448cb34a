// TIFF: not decoded yet; the error says so instead of a crash or a wrong
// picture.
#include "imageio/decode.h"

namespace imageio {

tracelib::Result<tracelib::Image> decodeTiff(std::span<const uint8_t>, uint64_t,
                                             const DecodeGate&) {
  return tracelib::Error("tiff: this build of curvelle does not read TIFF");
}

}  // namespace imageio
