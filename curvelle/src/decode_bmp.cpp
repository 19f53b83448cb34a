// Placeholder until the BMP decoder lands.
#include "decode.h"

namespace curvelle {

tracelib::Result<tracelib::Image> decodeBmp(std::span<const uint8_t> /*bytes*/) {
  return tracelib::Error("bmp: not supported yet");
}

}  // namespace curvelle
