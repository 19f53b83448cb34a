// GIF on Windows through the Imaging Component: the first frame placed on
// the logical screen, as palette indices with the palette; the transparent
// index of the frame's graphic control block gets alpha 0, and so does the
// screen around a smaller frame, as on the other systems. The screen size
// and the frame's place come from the component's GIF metadata.
#include <algorithm>
#include <string>
#include <vector>

#include "imageio/decode.h"
#include "gif_screen.h"
#include "size_limit.h"
#include "wic_frame.h"

namespace imageio {

using tracelib::Error;
using tracelib::Image;
using tracelib::NRGBA8;
using tracelib::PixelFormat;
using tracelib::Result;

Result<Image> decodeGif(std::span<const uint8_t> bytes, uint64_t maxPixels,
                        const DecodeGate& gate) {
  WicFrame frame("gif", "GIF");
  if (auto err = frame.open(bytes, GUID_ContainerFormatGif)) return *err;
  const uint64_t fw = frame.width(), fh = frame.height();
  const uint64_t w = frame.metadataNumber(L"/logscrdesc/Width", true).value_or(fw);
  const uint64_t h = frame.metadataNumber(L"/logscrdesc/Height", true).value_or(fh);
  const uint64_t fx = frame.metadataNumber(L"/imgdesc/Left").value_or(0);
  const uint64_t fy = frame.metadataNumber(L"/imgdesc/Top").value_or(0);
  if (w == 0 || h == 0) {
    return Error("gif: invalid dimensions " + std::to_string(w) + "x" + std::to_string(h));
  }
  if (w * h > maxPixels) return imageTooLarge("gif", w, h, maxPixels);
  if (fx + fw > w || fy + fh > h) return Error("gif: the first frame lies outside the screen");
  if (auto cut = gifTooShort(fw, fh, bytes.size(), bytes.size())) return *cut;
  const WicLayout* layout = frame.layout();
  if (layout == nullptr || !layout->indexed || layout->bits != 8) {
    return Error("gif: unsupported pixel form from the system decoder");
  }
  auto colours = frame.palette();
  if (!colours) return colours.error();
  std::vector<NRGBA8> palette = std::move(colours.value());
  for (NRGBA8& c : palette) c.A = 255;
  int clear = -1;
  if (frame.metadataNumber(L"/grctlext/TransparencyFlag").value_or(0) != 0) {
    const uint64_t index = frame.metadataNumber(L"/grctlext/TransparentColorIndex").value_or(256);
    if (index < palette.size()) clear = static_cast<int>(index);
  }
  const bool covers = fw == w && fh == h;
  const uint8_t around = markTransparency(palette, clear, covers);

  if (gate) {
    if (auto refused = gate(DecodeSize{w, h, PixelFormat::Paletted, w * h + fw * fh})) {
      return *refused;
    }
  }
  Result<WicPixels> pixels = frame.copyPixels();
  if (!pixels) return pixels.error();
  const size_t entries = palette.size();
  Image img =
      Image::make(PixelFormat::Paletted, {0, 0, static_cast<int64_t>(w), static_cast<int64_t>(h)});
  img.Palette = std::move(palette);
  if (!covers) std::fill(img.Pix.begin(), img.Pix.end(), around);
  for (uint64_t y = 0; y < fh; ++y) {
    const uint8_t* in = pixels.value().bytes.data() + y * pixels.value().stride;
    // Indices beyond a short colour table would read as opaque black: refuse.
    if (std::any_of(in, in + fw, [entries](uint8_t i) { return i >= entries; })) {
      return Error("gif: pixel index outside the colour table");
    }
    std::copy(in, in + fw, &img.Pix[(fy + y) * img.Stride + fx]);
  }
  return img;
}

}  // namespace imageio
