// The output rule and complete-or-nothing writes.
#include "output.h"

#include "platform/files.h"

namespace curvelle {

Destination chooseDestination(const std::string& outputPath, const std::string& inputName) {
  // An explicit "-" sends the document to standard output whatever the input is called.
  if (outputPath == "-") return {true, {}};
  if (outputPath.empty() && inputName == "-") return {true, {}};
  if (!outputPath.empty()) return {false, outputPath};
  const size_t elementStart = inputName.find_last_of("/\\");
  const size_t dot = inputName.find_last_of('.');
  std::string stem = inputName;
  // Only a dot after the last slash or backslash starts an extension: "scans/a.b.png" gives
  // "scans/a.b.svg", while "v1.0/scan" keeps its whole name and gives "v1.0/scan.svg".
  if (dot != std::string::npos && (elementStart == std::string::npos || dot > elementStart)) {
    stem.resize(dot);
  }
  return {false, stem + ".svg"};
}

tracelib::Status writeDocument(const Destination& destination, std::string_view document) {
  if (destination.toStdout) return platform::writeStandardOutput(document);
  platform::WriteOptions options;
  // The prefix of the temporary file's name that writeFile uses while replacing a file whole.
  options.temporaryPrefix = ".curvelle-";
  return platform::writeFile(destination.path, document, options);
}

}  // namespace curvelle
