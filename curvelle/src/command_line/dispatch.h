// The command's run step: the licence, one job per file, or standard input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "options.h"
#include "tasks.h"
#include "tracelib/error.h"
#include "tracelib/trace.h"

namespace curvelle {

// DefaultConfig() with the tracing options applied; its Parallel runs on the
// shared task scheduler.
tracelib::Config buildConfig(const Options& options);

// Runs the command on the positional arguments. helpText is printed when there
// are no arguments and standard input is a terminal or other character device.
// Every file job runs to its end; the first error in time is returned.
tracelib::Status run(const Options& options, const std::vector<std::string>& args,
                     const std::function<std::string()>& helpText);

}  // namespace curvelle
