// The curvelle command: options, help, version and error report.
#pragma once

#include <CLI/App.hpp>
#include <memory>
#include <string>
#include <vector>

#include "messages.h"
#include "options.h"
#include "tracelib/version.h"

namespace curvelle {

inline constexpr const char* kVersion = "v" TRACELIB_VERSION_STRING;

// The command with its options bound to options and the file names to files;
// descriptions and option help in the printer's language.
std::unique_ptr<CLI::App> makeCommand(const Printer& printer, Options& options,
                                      std::vector<std::string>& files);

// The usage shown after an error: the usage line and the flags.
std::string usageText(const CLI::App& app);

// Parses the command line, runs the command and reports its error; returns
// the process exit status (0 or 1).
int runCommand(int argc, char** argv);

}  // namespace curvelle
