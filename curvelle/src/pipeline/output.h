// Where a document goes, and writing it there completely or not at all.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tracelib/error.h"
#include "tracelib/render.h"

namespace curvelle {

struct Destination {
  bool toStdout = false;
  std::string path;  // when !toStdout
};

// The output rule: "-" is standard output; with no output path, input "-"
// goes to standard output and any other input to its name with the extension
// replaced by the format's (".svg" by default).
Destination chooseDestination(const std::string& outputPath, const std::string& inputName,
                              std::string_view extension = ".svg");

// The backend to write: the -f name when given, else the one that the output
// path's extension names (.svg, .pdf, .dxf, in any case), else "svg".
std::string chooseFormat(const std::string& forced, const std::string& outputPath);

// Writes the whole document by the output-target rules (platform::writeFile):
// an ordinary file is replaced whole, never left half written; devices, FIFOs
// and links are written through. Errors carry the system's text.
tracelib::Status writeDocument(const Destination& destination, std::string_view document);

// Renders a document into its destination by the same rules: a replaced file
// receives the text while it is being made (a failed render leaves the old
// file); standard output and written-through targets receive the whole
// document once it is complete.
tracelib::Status renderToDestination(
    const Destination& destination,
    const std::function<tracelib::Status(tracelib::OutputStream&)>& render);

}  // namespace curvelle
