// Centre-line mode (-c): line art traced into single strokes along the
// middle of its lines instead of filled outlines.
#pragma once

#include <cstdint>
#include <string>

#include "memory_budget.h"
#include "messages.h"
#include "options.h"
#include "tracelib/bitmap.h"
#include "tracelib/error.h"
#include "tracelib/image.h"
#include "tracelib/render.h"
#include "tracelib/trace.h"

namespace curvelle {

// The error for -c with -C (strokes have no colour layers) or for a stroke
// width that is not a number of pixels from 0 up.
tracelib::Status checkCenterline(const Options& options, const Printer& printer);

// About the most memory tracing centre lines of bitmap takes.
uint64_t centerlineBytes(const tracelib::Bitmap& bitmap);

// Traces the centre lines of bitmap and writes their document by the output
// rule. `scale`: bitmap pixels per image pixel (-u), by which the settings
// given in image pixels grow. parallel (may be empty) lends tracing threads.
tracelib::Status traceCenterlineAndRender(const std::string& outputPath,
                                          const std::string& inputName,
                                          const tracelib::Bitmap& bitmap,
                                          tracelib::RenderConf& renderConf, const Options& options,
                                          const tracelib::ParallelFor& parallel, int64_t scale = 1);

// The same for an image to be resampled by -u first (see upscale.h).
tracelib::Status traceCenterlineUpscaled(tracelib::Image image, const std::string& outputPath,
                                         const tracelib::Config& config,
                                         const std::string& inputName, const Options& options,
                                         MemoryReservation& reservation);

}  // namespace curvelle
