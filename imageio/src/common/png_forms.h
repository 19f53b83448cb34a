// The decoded forms of PNG images, shared by the PNG decoders of every system:
// from the file's raw samples to the image form the rest of the program gets.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tracelib/bitmap.h"
#include "tracelib/error.h"
#include "tracelib/image.h"

namespace imageio {

// Deflate expands at most 1032-fold, so larger image data cannot come from
// this many bytes: such a file is truncated, and it is refused before any
// allocation for its declared size.
inline constexpr uint64_t kMaxInflateRatio = 1032;

enum PngColorType : uint8_t {
  kPngGray = 0,
  kPngRgb = 2,
  kPngIndexed = 3,
  kPngGrayAlpha = 4,
  kPngRgba = 6
};

struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t depth = 0;
  uint8_t colorType = 0;
};

// PLTE and tRNS as stored in the file.
struct PngColors {
  std::vector<tracelib::NRGBA8> palette;  // alpha 255 unless tRNS gives one
  bool hasKey = false;                    // tRNS for grey or RGB images
  uint16_t keyGray = 0, keyRed = 0, keyGreen = 0, keyBlue = 0;
};

// Bytes per row of raw samples: big-endian, depths below 8 packed high bit first.
uint64_t pngRowBytes(const PngHeader& header);

// The form pngImageFromRaw gives for this header; hasKey: a tRNS chunk gives
// a grey or RGB image a transparent colour.
tracelib::PixelFormat pngDecodedForm(const PngHeader& header, bool hasKey);

// The image in the form the file stores:
//   palette, 1 to 8 bits            -> Paletted (palette alpha from tRNS)
//   grey, 1 to 8 bits               -> Gray (scaled exactly to 8 bits)
//   grey, 16 bits                   -> Gray16
//   RGB, 8 bits                     -> RGBA (opaque)
//   RGBA or grey+alpha, 8 bits, and
//   grey or RGB up to 8 bits + tRNS -> NRGBA
//   every other 16-bit form         -> RGBA64, premultiplied
// raw holds height rows of pngRowBytes(header) bytes; it may be taken over.
tracelib::Result<tracelib::Image> pngImageFromRaw(const PngHeader& header, const PngColors& colors,
                                                  std::vector<uint8_t>& raw);

// Judges rows of raw samples by the black-level test straight into bitmap
// rows, exactly as the image pngImageFromRaw makes would be judged (its
// stored form's 16-bit premultiplied components), without that image.
class PngRowJudge {
 public:
  PngRowJudge(const PngHeader& header, const PngColors& colors, double level);

  // raw: one row of pngRowBytes(header) bytes; out: the bitmap row, every
  // word overwritten. False when a palette index lies outside the palette.
  bool judge(const uint8_t* raw, tracelib::Word* out);

 private:
  PngHeader header_;
  PngColors colors_;
  tracelib::PixelFormat form_;
  double bound_;
  bool byTable_;                      // one byte per stored pixel, judged through table_
  bool convert_;                      // raw samples differ from the stored form
  std::array<uint8_t, 256> table_{};  // 1 black, 0 not, 2 outside the palette
  int greyCut_ = -1;                  // grey: the values below it are black; -1 none
  std::vector<uint8_t> stored_;       // one converted row
};

}  // namespace imageio
