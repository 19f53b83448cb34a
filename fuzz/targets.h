// What each fuzz target does with one input, shared with the test that
// replays the kept crashers. Broken invariants abort, so that the fuzzer
// reports them (the stages after decoding index by these sizes).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "imageio/black_level.h"
#include "imageio/decode.h"
#include "tracelib/bitmap.h"
#include "tracelib/centerline.h"
#include "tracelib/image.h"
#include "tracelib/path.h"
#include "tracelib/render.h"
#include "tracelib/trace.h"

namespace curvelle::fuzz {

// Smaller pixel limits than the program's keep every run fast; the limit
// check itself is the same code. Tracing time grows with the area.
inline constexpr uint64_t kMaxFuzzPixels = uint64_t{1} << 22;
inline constexpr uint64_t kMaxTracedPixels = uint64_t{1} << 20;

inline void checkImage(const tracelib::Image& img) {
  const int64_t w = img.Bounds.width(), h = img.Bounds.height();
  if (w < 0 || h < 0 || img.Pix.size() != img.Stride * static_cast<uint64_t>(h)) std::abort();
  if (img.Stride <
      static_cast<uint64_t>(w) * static_cast<uint64_t>(tracelib::bytesPerPixel(img.Format))) {
    std::abort();
  }
  if (img.Format == tracelib::PixelFormat::Paletted) {
    if (img.Palette.empty() || img.Palette.size() > 256) std::abort();
    if (!img.Pix.empty() &&
        *std::max_element(img.Pix.begin(), img.Pix.end()) >= img.Palette.size()) {
      std::abort();
    }
  }
}

inline void fuzzPng(std::span<const uint8_t> bytes) {
  auto img = imageio::decodeImage(bytes, kMaxFuzzPixels);
  if (img.ok()) checkImage(img.value());
}

inline void fuzzBmp(std::span<const uint8_t> bytes) {
  auto img = imageio::decodeBmp(bytes, kMaxFuzzPixels);
  if (img.ok()) checkImage(img.value());
}

inline void fuzzPnm(std::span<const uint8_t> bytes) {
  auto img = imageio::decodePnm(bytes, kMaxFuzzPixels);
  if (img.ok()) checkImage(img.value());
}

inline void fuzzJpeg(std::span<const uint8_t> bytes) {
  auto img = imageio::decodeJpeg(bytes, kMaxFuzzPixels);
  if (img.ok()) checkImage(img.value());
}

inline void fuzzGif(std::span<const uint8_t> bytes) {
  auto img = imageio::decodeGif(bytes, kMaxFuzzPixels);
  if (img.ok()) checkImage(img.value());
}

inline void fuzzTiff(std::span<const uint8_t> bytes) {
  auto img = imageio::decodeTiff(bytes, kMaxFuzzPixels);
  if (img.ok()) checkImage(img.value());
}

inline void fuzzWebp(std::span<const uint8_t> bytes) {
  auto img = imageio::decodeWebp(bytes, kMaxFuzzPixels);
  if (img.ok()) checkImage(img.value());
}

// Traces the centre lines of bitmap and renders their document into memory;
// every point must be a finite number within reach of the bitmap.
inline void fuzzCenterline(const tracelib::Bitmap& bitmap) {
  const tracelib::CenterlineResult traced = tracelib::TraceCenterline(bitmap);
  if (traced.Err) return;
  const double reach = static_cast<double>(std::max(bitmap.W, bitmap.H)) * 2 + 2;
  auto check = [reach](tracelib::DPoint p) {
    if (!(std::fabs(p.X) <= reach && std::fabs(p.Y) <= reach)) std::abort();
  };
  for (const tracelib::Stroke& s : traced.Strokes) {
    check(s.Start);
    if (!(s.Width >= 1 && std::isfinite(s.Width))) std::abort();
    for (const tracelib::StrokeSegment& seg : s.Segments) {
      check(seg.C1);
      check(seg.C2);
      check(seg.End);
    }
  }
  std::string svg;
  tracelib::StringOutput out(svg);
  tracelib::RenderConf conf = tracelib::NewRenderConf();
  if (tracelib::RenderStrokes("svg", &conf, out, traced.Strokes, {}, static_cast<int>(bitmap.W),
                              static_cast<int>(bitmap.H))) {
    std::abort();
  }
}

// Decodes, thresholds at the default black level, traces outlines and centre
// lines and renders their documents into memory.
inline void fuzzPipeline(std::span<const uint8_t> bytes) {
  auto img = imageio::decodeImage(bytes, kMaxTracedPixels);
  if (!img.ok()) return;
  checkImage(img.value());
  auto bitmap = tracelib::BitmapFromImage(img.value(), imageio::blackLevelTest(0.5));
  if (!bitmap.ok()) return;
  const tracelib::Config config = tracelib::DefaultConfig();
  tracelib::TraceResult traced = tracelib::Trace(bitmap.value(), &config);
  if (traced.Err) return;
  std::string svg;
  tracelib::StringOutput out(svg);
  tracelib::RenderConf conf = tracelib::NewRenderConf();
  if (tracelib::Render("svg", &conf, out, traced.Paths.first(), static_cast<int>(bitmap.value().W),
                       static_cast<int>(bitmap.value().H))) {
    std::abort();
  }
  fuzzCenterline(bitmap.value());
}

}  // namespace curvelle::fuzz
