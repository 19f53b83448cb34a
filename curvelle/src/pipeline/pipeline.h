// The single-image pipeline: decode, threshold, trace and write one input.
#pragma once

#include <string>

#include "memory_budget.h"
#include "options.h"
#include "platform/files.h"
#include "tracelib/bitmap.h"
#include "tracelib/error.h"
#include "tracelib/render.h"
#include "tracelib/trace.h"

namespace curvelle {

// Reads the whole input (not closed here) and writes its document (SVG, or
// the format of -f or of the output's extension) by the output rule.
// inputName is the name as the user wrote it, or
// "-" for standard input. soleJob: no other image is processed in this run,
// so decoding and tracing may overlap on the processors.
tracelib::Status process(const std::string& outputPath, const tracelib::Config& config,
                         const std::string& inputName, platform::InputFile& input,
                         const Options& options, bool soleJob = false);

// The most input bytes read: CURVELLE_INPUT_LIMIT (MiB, or with a K, M, G or T
// suffix), 1 GiB by default.
uint64_t inputLimit();

// The backends' settings that come from the command line: DXF flattening,
// and the threads that format one SVG document on every core.
void applyOutputOptions(tracelib::RenderConf& renderConf, const Options& options,
                        const tracelib::Config& config);

// Traces bitmap and writes its document by the output rule; nothing is written
// when tracing fails or is incomplete. The paths are charged to reservation
// as they are found. Tracing consumes the bitmap's pixels (no working copy).
tracelib::Status traceAndRender(const std::string& outputPath, const tracelib::Config& config,
                                const std::string& inputName, tracelib::Bitmap& bitmap,
                                tracelib::RenderConf& renderConf, const std::string& format,
                                MemoryReservation& reservation);

// The second half of traceAndRender: writes the document of a finished trace
// of bitmap (or its error), once reservation has grown by what the document
// may hold in memory.
tracelib::Status renderTraced(const std::string& outputPath, const std::string& inputName,
                              const tracelib::TraceResult& traced, const tracelib::Bitmap& bitmap,
                              tracelib::RenderConf& renderConf, const std::string& format,
                              MemoryReservation& reservation);

}  // namespace curvelle
