// Placeholder until the PNG decoder lands.
#include "decode.h"

namespace curvelle {

tracelib::Result<tracelib::Image> decodePng(std::span<const uint8_t> /*bytes*/) {
  return tracelib::Error("png: not supported yet");
}

}  // namespace curvelle
