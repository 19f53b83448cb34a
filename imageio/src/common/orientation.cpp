/*
 * Reads the orientation tag from an EXIF block and redraws an image upright by it. exifOrientation
 * walks the TIFF header and the first directory, checking each offset against the block's length
 * and falling back to 1 on anything unexpected. applyOrientation copies each pixel, bytesPerPixel
 * bytes at a time, to its mirrored or turned place in a new image, swapping the sides for
 * orientations 5 to 8.
 */
#include "orientation.h"

#include <cstring>

namespace imageio {

int exifOrientation(std::span<const uint8_t> exif) {
  // "Exif\0\0", then a TIFF header: byte order, 42, the first directory's offset.
  constexpr size_t kTiff = 6;
  if (exif.size() < kTiff + 8 || std::memcmp(exif.data(), "Exif\0\0", 6) != 0) return 1;
  const std::span<const uint8_t> t = exif.subspan(kTiff);
  // "MM" means big-endian numbers and "II" little-endian; any other pair gives 1.
  const bool big = t[0] == 'M' && t[1] == 'M';
  if (!big && !(t[0] == 'I' && t[1] == 'I')) return 1;
  auto u16 = [&](size_t off) -> uint32_t {
    return big ? (t[off] << 8 | t[off + 1]) : (t[off] | t[off + 1] << 8);
  };
  auto u32 = [&](size_t off) -> uint64_t {
    return big ? (u16(off) << 16 | u16(off + 2)) : (u16(off) | u16(off + 2) << 16);
  };
  const uint64_t ifd = u32(4);
  // The directory offset counts from the TIFF header and must leave room for the directory's
  // two-byte entry count.
  if (ifd > t.size() || t.size() - ifd < 2) return 1;
  const uint64_t count = u16(ifd);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t entry = ifd + 2 + 12 * i;
    if (entry > t.size() || t.size() - entry < 12) return 1;
    // Tag 0x0112, type SHORT, one value, stored in the entry itself.
    if (u16(entry) == 0x0112) {
      const uint32_t v = u16(entry + 8);
      // The first orientation entry found decides: a wrong type or count, or a value outside 1 to
      // 8, gives 1 without searching further.
      return u16(entry + 2) == 3 && u32(entry + 4) == 1 && v >= 1 && v <= 8 ? static_cast<int>(v)
                                                                            : 1;
    }
  }
  return 1;
}

tracelib::Image applyOrientation(tracelib::Image image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const int64_t w = image.Bounds.width(), h = image.Bounds.height();
  const bool swap = swapsSides(orientation);
  const int64_t ow = swap ? h : w, oh = swap ? w : h;
  tracelib::Image out = tracelib::Image::make(image.Format, {0, 0, ow, oh});
  out.Palette = image.Palette;
  const size_t bpp = static_cast<size_t>(tracelib::bytesPerPixel(image.Format));
  for (int64_t y = 0; y < h; ++y) {
    // Rows are reached through each image's own Stride, so any padding at the end of a row is
    // skipped on both sides.
    const uint8_t* row = &image.Pix[static_cast<size_t>(y) * image.Stride];
    for (int64_t x = 0; x < w; ++x) {
      int64_t ox = x, oy = y;
      switch (orientation) {
        case 2:  // mirrored left to right
          ox = w - 1 - x;
          break;
        case 3:  // turned half round
          ox = w - 1 - x;
          oy = h - 1 - y;
          break;
        case 4:  // mirrored top to bottom
          oy = h - 1 - y;
          break;
        case 5:  // transposed
          ox = y;
          oy = x;
          break;
        case 6:  // turned a quarter clockwise
          // Example: with w 4 and h 2, the pixel at (0, 0) lands at (1, 0) of the 2-wide, 4-tall
          // output, its top-right corner.
          ox = h - 1 - y;
          oy = x;
          break;
        case 7:  // transposed the other way
          ox = h - 1 - y;
          oy = w - 1 - x;
          break;
        default:  // 8: turned a quarter anticlockwise
          ox = y;
          oy = w - 1 - x;
          break;
      }
      std::memcpy(&out.Pix[static_cast<size_t>(oy) * out.Stride + static_cast<size_t>(ox) * bpp],
                  row + static_cast<size_t>(x) * bpp, bpp);
    }
  }
  return out;
}

}  // namespace imageio
