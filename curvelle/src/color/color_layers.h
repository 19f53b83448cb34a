// Colour mode: splitting an image into traced colour layers and writing them
// as one layered document.
#pragma once

#include <string>

#include "memory_budget.h"
#include "options.h"
#include "tracelib/error.h"
#include "tracelib/image.h"
#include "tracelib/trace.h"

namespace curvelle {

// The colour branch of process(): builds, cleans and traces the layers and
// writes the combined document by the output rule. job is the job's share of
// the run's memory budget (holding the image); it grows to what the layers
// take, task by task, and tasks wait for room.
tracelib::Status processColor(const tracelib::Image& image, const std::string& outputPath,
                              const tracelib::Config& config, const std::string& inputName,
                              const Options& options, MemoryReservation& job);

// The same without a budget.
tracelib::Status processColor(const tracelib::Image& image, const std::string& outputPath,
                              const tracelib::Config& config, const std::string& inputName,
                              const Options& options);

}  // namespace curvelle
