// Image decoding: PNG, BMP, JPEG, TIFF, GIF, WebP and PBM/PGM/PPM, recognised
// by their first bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "tracelib/bitmap.h"
#include "tracelib/error.h"
#include "tracelib/image.h"

namespace imageio {

// Largest decoded image accepted, in pixels (refused with a clear error beyond).
inline constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 28;

// What decoding is about to allocate, known once the header has been checked.
struct DecodeSize {
  uint64_t width = 0;
  uint64_t height = 0;
  tracelib::PixelFormat format = tracelib::PixelFormat::RGBA64;  // of the decoded image
  uint64_t peakBytes = 0;  // held at once while decoding, the decoded image included
  // Decoding straight into a bitmap: no decoded image exists, and peakBytes
  // counts the row buffers alone (not the bitmap).
  bool toBitmap = false;
  // Pages (frames) in the file; the first is decoded. Set by the TIFF decoder.
  uint64_t pages = 1;
};

// Called before the pixels are allocated; an error it returns ends decoding
// and is returned unchanged. A decoder with a faster way that needs more
// memory may ask for that first: refused, it asks again for the smaller
// size, and only that answer counts.
using DecodeGate = std::function<tracelib::Status(const DecodeSize&)>;

// The formats decodeImage reads, for messages: "PNG, BMP and GIF".
inline constexpr const char* kReadableFormats = "PNG, BMP, JPEG, TIFF, GIF, WebP and PBM/PGM/PPM";

// True when the first bytes are those of a format we decode (at least
// kSignatureBytes are needed to tell).
inline constexpr size_t kSignatureBytes = 12;
bool isKnownFormat(std::span<const uint8_t> firstBytes);
bool isPngSignature(std::span<const uint8_t> firstBytes);
bool isPnmSignature(std::span<const uint8_t> firstBytes);
bool isTiffSignature(std::span<const uint8_t> firstBytes);
bool isWebpSignature(std::span<const uint8_t> firstBytes);

// Content of neither format gives the error "image: unknown format". Images of
// more than maxPixels pixels are refused before their pixels are allocated.
tracelib::Result<tracelib::Image> decodeImage(std::span<const uint8_t> bytes,
                                              uint64_t maxPixels = kMaxDecodedPixels,
                                              const DecodeGate& gate = {});

tracelib::Result<tracelib::Image> decodePng(std::span<const uint8_t> bytes,
                                            uint64_t maxPixels = kMaxDecodedPixels,
                                            const DecodeGate& gate = {});
// The bitmap of a PNG under the black-level test at `level`, decoded row by
// row without the decoded image: the same bitmap, and the same errors, as
// decodePng followed by thresholding. Nothing (not an error) when the file
// must be decoded whole first: interlaced files, and every file where rows
// cannot be read one by one.
tracelib::Result<std::optional<tracelib::Bitmap>> decodePngBitmap(
    std::span<const uint8_t> bytes, double level, uint64_t maxPixels = kMaxDecodedPixels,
    const DecodeGate& gate = {});

// decodePngBitmap in two steps, so that the rows may be read while later
// ones are still being decoded.
class PngRowDecoder {
 public:
  PngRowDecoder();
  ~PngRowDecoder();
  PngRowDecoder(const PngRowDecoder&) = delete;
  PngRowDecoder& operator=(const PngRowDecoder&) = delete;

  // Checks the file as decodePngBitmap does and makes `out` all white at the
  // image's size; false (not an error) when rows cannot be read one by one.
  tracelib::Result<bool> open(std::span<const uint8_t> bytes, double level, uint64_t maxPixels,
                              const DecodeGate& gate, tracelib::Bitmap& out);
  // After a successful open: decodes the rows into `out`, top row first,
  // calling rowsDone(n) whenever the top n rows are complete (every
  // kRowsPerReport rows and at the end). Before telling any row it calls
  // released(n) when n of the bytes it asked the gate for need no longer be
  // counted (image data inflated whole: once inflated). Errors as
  // decodePngBitmap's; an error may follow rows already told.
  tracelib::Status decodeRows(tracelib::Bitmap& out, const std::function<void(int64_t)>& rowsDone,
                              const std::function<void(uint64_t)>& released = {});

  static constexpr int64_t kRowsPerReport = 16;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

tracelib::Result<tracelib::Image> decodeBmp(std::span<const uint8_t> bytes,
                                            uint64_t maxPixels = kMaxDecodedPixels,
                                            const DecodeGate& gate = {});

// PBM, PGM and PPM, plain and raw: bitmaps and grey become Gray (Gray16 for
// maxima above 255), colour RGBA (RGBA64 above 255), opaque.
tracelib::Result<tracelib::Image> decodePnm(std::span<const uint8_t> bytes,
                                            uint64_t maxPixels = kMaxDecodedPixels,
                                            const DecodeGate& gate = {});

// JPEG: grey becomes Gray, every other colour space opaque RGBA; turned
// upright by its EXIF orientation (bounds and the gate's size are those of
// the upright image).
tracelib::Result<tracelib::Image> decodeJpeg(std::span<const uint8_t> bytes,
                                             uint64_t maxPixels = kMaxDecodedPixels,
                                             const DecodeGate& gate = {});

// GIF: the first frame on the logical screen, Paletted; the transparent
// index has alpha 0, and so has the screen around a smaller frame.
tracelib::Result<tracelib::Image> decodeGif(std::span<const uint8_t> bytes,
                                            uint64_t maxPixels = kMaxDecodedPixels,
                                            const DecodeGate& gate = {});

// TIFF: the first page (the gate is told how many there are). Bilevel and
// grey pages become Gray (Gray16 for 16 bits), palette pages Paletted, RGB(A)
// NRGBA/RGBA (RGBA64 for 16 bits); other forms RGBA through libtiff's reader.
tracelib::Result<tracelib::Image> decodeTiff(std::span<const uint8_t> bytes,
                                             uint64_t maxPixels = kMaxDecodedPixels,
                                             const DecodeGate& gate = {});

// WebP: lossy, lossless, with or without alpha.
tracelib::Result<tracelib::Image> decodeWebp(std::span<const uint8_t> bytes,
                                             uint64_t maxPixels = kMaxDecodedPixels,
                                             const DecodeGate& gate = {});

}  // namespace imageio
