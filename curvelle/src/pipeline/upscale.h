// Tracing anti-aliased images at a finer grid: the grey levels of an edge
// tell where inside its pixel the edge lies, which a threshold at the image's
// own resolution throws away.
#pragma once

#include <cstdint>
#include <string>

#include "memory_budget.h"
#include "messages.h"
#include "options.h"
#include "tracelib/bitmap.h"
#include "tracelib/error.h"
#include "tracelib/image.h"
#include "tracelib/parallel.h"
#include "tracelib/render.h"
#include "tracelib/trace.h"

namespace curvelle {

inline constexpr int64_t kMaxUpscale = 8;

// The error for an upscale factor outside 1..kMaxUpscale, or above 1 together
// with colour mode (colour layers are built from exact colours).
tracelib::Status checkUpscale(const Options& options, const Printer& printer);

// img resampled to factor times its width and height by bicubic
// interpolation (a = -1, clamped to the four nearest samples' range: no
// overshoot) of the 16-bit premultiplied components (pixel centres aligned,
// edges replicated), each resampled pixel judged by the black-level
// test at level. Bands of rows go through parallel (sequentially when it is
// empty) and are written straight into the bitmap: no enlarged image exists.
tracelib::Result<tracelib::Bitmap> upscaledBitmap(const tracelib::Image& img, int64_t factor,
                                                  double level,
                                                  const tracelib::ParallelFor& parallel);

// What tracing a bitmap will hold beside the bitmap itself.
using WorkBytes = uint64_t (*)(const tracelib::Bitmap&);

// The bitmap of image resampled by options.upscale. The reservation grows to
// the enlarged bitmap before it is made, then becomes the bitmap and
// workBytes of it.
tracelib::Result<tracelib::Bitmap> reserveUpscaledBitmap(const tracelib::Image& image,
                                                         const Options& options,
                                                         const tracelib::ParallelFor& parallel,
                                                         MemoryReservation& reservation,
                                                         WorkBytes workBytes);

// The render settings of a page of the image's size in pixels (a zero side
// becomes one pixel), whatever grid its paths were traced on.
tracelib::RenderConf pageOfImage(const tracelib::Image& image);

// The binary pipeline for options.upscale > 1: the resampled bitmap is traced
// with the turd size scaled by factor², and the document keeps the image's
// size, the page geometry scaling the paths back by 1 / factor. The
// reservation grows to the enlarged bitmap and its trace before they exist.
tracelib::Status traceUpscaled(tracelib::Image image, const std::string& outputPath,
                               const tracelib::Config& config, const std::string& inputName,
                               const Options& options, MemoryReservation& reservation);

}  // namespace curvelle
