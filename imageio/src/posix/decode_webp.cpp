// WebP decoding through libwebp: lossy, lossless, with or without alpha, as
// non-premultiplied RGBA. Of an animation, the first frame on its canvas
// (libwebpdemux); later frames are never decoded.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "imageio/decode.h"
#include "size_limit.h"

namespace imageio {
namespace {

using tracelib::Error;
using tracelib::Image;
using tracelib::PixelFormat;
using tracelib::Result;

// Maps a libwebp status to our error: running out of memory becomes the shared out-of-memory
// error, and any status not named here reads as a damaged file.
Error webpError(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return tracelib::OutOfMemoryError();
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return Error("webp: file truncated");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return Error("webp: unsupported feature");
    default:
      return Error("webp: damaged file");
  }
}

// Deleters, so that the demuxer and the animation decoder are freed on every early return.
struct DeleteDemux {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct DeleteAnimDecoder {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// The first frame of an animation on its canvas: the decoder keeps a canvas
// and the previous one, and we copy it out.
Result<Image> decodeFirstFrame(std::span<const uint8_t> bytes, uint64_t maxPixels,
                               const DecodeGate& gate) {
  // Points at the caller's bytes, which the demuxer and the animation decoder read from while they
  // are in use.
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, DeleteDemux> demux(WebPDemux(&data));
  if (!demux) return Error("webp: damaged animation");
  // The canvas size, not the first frame's, since the frame is composed onto the whole canvas.
  const uint64_t w = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const uint64_t h = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  if (w == 0 || h == 0) {
    return Error("webp: invalid dimensions " + std::to_string(w) + "x" + std::to_string(h));
  }
  if (w * h > maxPixels) return imageTooLarge("webp", w, h, maxPixels);
  if (gate) {
    // Twelve bytes a pixel: the decoder's canvas and its previous canvas, plus our copy, four
    // bytes each; a 100x100 canvas asks for 120000.
    if (auto refused = gate(DecodeSize{w, h, PixelFormat::NRGBA, 12 * w * h})) return *refused;
  }
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return Error("webp: library version mismatch");
  // Non-premultiplied RGBA, which is the NRGBA layout of our image.
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, DeleteAnimDecoder> anim(WebPAnimDecoderNew(&data, &options));
  if (!anim) return Error("webp: damaged animation");
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  // The first call yields the first frame already composed on the canvas; the decoder owns that
  // canvas and frees it with itself, hence the copy below.
  if (!WebPAnimDecoderGetNext(anim.get(), &canvas, &timestamp)) {
    return Error("webp: damaged first frame");
  }
  Image img =
      Image::make(PixelFormat::NRGBA, {0, 0, static_cast<int64_t>(w), static_cast<int64_t>(h)});
  // The canvas is w rows of 4*w bytes with no padding, copied in one go.
  std::memcpy(img.Pix.data(), canvas, img.Pix.size());
  return img;
}

}  // namespace

Result<Image> decodeWebp(std::span<const uint8_t> bytes, uint64_t maxPixels,
                         const DecodeGate& gate) {
  WebPBitstreamFeatures features;
  if (VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
      status != VP8_STATUS_OK) {
    return webpError(status);
  }
  // Animations take the demux path, which checks the canvas size instead of this frame's.
  if (features.has_animation) return decodeFirstFrame(bytes, maxPixels, gate);
  // std::max turns a negative size into 0, which the next check rejects.
  const uint64_t w = static_cast<uint64_t>(std::max(features.width, 0));
  const uint64_t h = static_cast<uint64_t>(std::max(features.height, 0));
  if (w == 0 || h == 0) {
    return Error("webp: invalid dimensions " + std::to_string(w) + "x" + std::to_string(h));
  }
  if (w * h > maxPixels) return imageTooLarge("webp", w, h, maxPixels);
  // Lossless decoding keeps a picture of its own besides ours.
  if (gate) {
    // Eight bytes a pixel: our image plus lossless decoding's own picture.
    if (auto refused = gate(DecodeSize{w, h, PixelFormat::NRGBA, 8 * w * h})) return *refused;
  }
  Image img =
      Image::make(PixelFormat::NRGBA, {0, 0, static_cast<int64_t>(w), static_cast<int64_t>(h)});
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Error("webp: library version mismatch");
  config.output.colorspace = MODE_RGBA;
  // libwebp decodes straight into img.Pix, so no second copy is made.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = img.Pix.data();
  config.output.u.RGBA.stride = static_cast<int>(img.Stride);
  config.output.u.RGBA.size = img.Pix.size();
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  // Called before the status check, so libwebp's own buffers are released on failure too; it
  // leaves img.Pix alone.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return webpError(status);
  return img;
}

}  // namespace imageio
