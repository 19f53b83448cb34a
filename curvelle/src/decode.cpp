// Placeholder until the decoders land.
#include "decode.h"

namespace curvelle {

tracelib::Result<tracelib::Image> decodeImage(std::span<const uint8_t> /*bytes*/) {
  return tracelib::Error("image: unknown format");
}

}  // namespace curvelle
