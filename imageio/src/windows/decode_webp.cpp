// WebP on Windows through the Imaging Component, where a WebP codec is
// installed; without one the error says so.
#include "imageio/decode.h"
#include "wic_image.h"

namespace imageio {

tracelib::Result<tracelib::Image> decodeWebp(std::span<const uint8_t> bytes, uint64_t maxPixels,
                                             const DecodeGate& gate) {
  WicFrame frame("webp", "WebP");
  if (auto err = frame.open(bytes, GUID_ContainerFormatWebp)) return *err;
  return wicFrameImage(frame, "webp", maxPixels, gate);
}

}  // namespace imageio
