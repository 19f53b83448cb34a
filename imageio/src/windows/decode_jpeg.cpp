// JPEG on Windows through the Imaging Component: grey stays 8-bit grey,
// every other colour space becomes opaque 8-bit RGB, and the EXIF
// orientation turns the picture upright as on the other systems.
//
// The frame header and the orientation are read from the file's segments by
// our own reader first: the component may decode the whole image while it
// opens the file, so the size is checked, and the gate called, before it
// sees the file; and not every implementation of the component offers a
// metadata reader for JPEG.
#include <string>

#include "imageio/decode.h"
#include "jpeg_header.h"
#include "orientation.h"
#include "size_limit.h"
#include "wic_image.h"

namespace imageio {

tracelib::Result<tracelib::Image> decodeJpeg(std::span<const uint8_t> bytes, uint64_t maxPixels,
                                             const DecodeGate& gate) {
  const JpegHeaderFacts facts = readJpegHeaderFacts(bytes);
  const uint64_t w = facts.width, h = facts.height;
  if (w == 0 || h == 0) return tracelib::Error("jpeg: no valid frame header before the image data");
  if (w * h > maxPixels) return imageTooLarge("jpeg", w, h, maxPixels);
  if (bytes.size() < facts.leastDataBytes) {
    return tracelib::Error("jpeg: file truncated: " + std::to_string(w) + "x" +
                           std::to_string(h) + " pixels need more than " +
                           std::to_string(bytes.size()) + " bytes");
  }
  if (gate) {
    const tracelib::PixelFormat form =
        facts.components == 1 ? tracelib::PixelFormat::Gray : tracelib::PixelFormat::RGBA;
    const uint64_t channels = facts.components == 1 ? 1 : 4;
    // The component's own copy and ours, the samples between, and the image
    // (twice while it is turned upright).
    const uint64_t peak = w * h * (3 * channels + (facts.orientation == 1 ? 1 : 2) * channels);
    const bool swap = swapsSides(facts.orientation);
    if (auto refused = gate(DecodeSize{swap ? h : w, swap ? w : h, form, peak})) return *refused;
  }
  WicFrame frame("jpeg", "JPEG");
  if (auto err = frame.open(bytes, GUID_ContainerFormatJpeg)) return *err;
  if (frame.width() != w || frame.height() != h) return tracelib::Error("jpeg: decoded size differs");
  return wicFrameImage(frame, "jpeg", maxPixels, {}, facts.orientation);
}

}  // namespace imageio
