// Where a document goes, and writing it there completely or not at all.
#pragma once

#include <string>
#include <string_view>

#include "tracelib/error.h"

namespace curvelle {

struct Destination {
  bool toStdout = false;
  std::string path;  // when !toStdout
};

// The output rule: "-" is standard output; with no output path, input "-"
// goes to standard output and any other input to its name with the extension
// replaced by ".svg".
Destination chooseDestination(const std::string& outputPath, const std::string& inputName);

// Writes the whole document by the output-target rules (platform::writeFile):
// an ordinary file is replaced whole, never left half written; devices, FIFOs
// and links are written through. Errors carry the system's text.
tracelib::Status writeDocument(const Destination& destination, std::string_view document);

}  // namespace curvelle
