// The single-image pipeline: decode, threshold, trace and write one input.
#pragma once

#include <string>

#include "options.h"
#include "platform/files.h"
#include "tracelib/bitmap.h"
#include "tracelib/error.h"
#include "tracelib/render.h"
#include "tracelib/trace.h"

namespace curvelle {

// Reads the whole input (not closed here) and writes its SVG
// document by the output rule. inputName is the name as the user wrote it, or
// "-" for standard input.
tracelib::Status process(const std::string& outputPath, const tracelib::Config& config,
                         const std::string& inputName, platform::InputFile& input,
                         const Options& options);

// Traces bitmap and writes its document by the output rule; nothing is written
// when tracing fails or is incomplete.
tracelib::Status traceAndRender(const std::string& outputPath, const tracelib::Config& config,
                                const std::string& inputName, const tracelib::Bitmap& bitmap,
                                tracelib::RenderConf& renderConf);

}  // namespace curvelle
