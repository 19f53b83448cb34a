// TIFF on Windows through the Imaging Component: the first page, in the
// forms a PNG of the same samples gives (1-bit and grey as Gray, 16-bit grey
// as Gray16, palettes as Paletted, RGB opaque, RGBA with its alpha).
#include "imageio/decode.h"
#include "wic_image.h"

namespace imageio {

tracelib::Result<tracelib::Image> decodeTiff(std::span<const uint8_t> bytes, uint64_t maxPixels,
                                             const DecodeGate& gate) {
  WicFrame frame("tiff", "TIFF");
  if (auto err = frame.open(bytes, GUID_ContainerFormatTiff)) return *err;
  if (!gate) return wicFrameImage(frame, "tiff", maxPixels, gate);
  // The caller learns the page count, as from the other systems' decoder.
  const DecodeGate counted = [&](DecodeSize size) {
    size.pages = frame.frameCount();
    return gate(size);
  };
  return wicFrameImage(frame, "tiff", maxPixels, counted);
}

}  // namespace imageio
