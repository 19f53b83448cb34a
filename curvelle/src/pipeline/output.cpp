// The output rule and complete-or-nothing writes.
#include "output.h"

#include <cctype>
#include <string>

#include "platform/files.h"

namespace curvelle {

Destination chooseDestination(const std::string& outputPath, const std::string& inputName,
                              std::string_view extension) {
  // A "-" output path always means standard output, whatever the input name is.
  if (outputPath == "-") return {true, {}};
  if (outputPath.empty() && inputName == "-") return {true, {}};
  if (!outputPath.empty()) return {false, outputPath};
  const size_t elementStart = inputName.find_last_of("/\\");
  const size_t dot = inputName.find_last_of('.');
  std::string stem = inputName;
  // The dot counts only if it comes after the last separator. For example, "a/photo.png" gives
  // "a/photo.svg", but "dir.v1/scan" keeps its whole name and gives "dir.v1/scan.svg".
  if (dot != std::string::npos && (elementStart == std::string::npos || dot > elementStart)) {
    stem.resize(dot);
  }
  return {false, stem + std::string(extension)};
}

std::string chooseFormat(const std::string& forced, const std::string& outputPath) {
  if (!forced.empty()) return forced;
  const size_t elementStart = outputPath.find_last_of("/\\");
  const size_t dot = outputPath.find_last_of('.');
  // A dot before the last separator belongs to a directory, so "out.v2/file" falls back to svg.
  if (dot == std::string::npos || (elementStart != std::string::npos && dot < elementStart)) {
    return "svg";
  }
  std::string ext = outputPath.substr(dot + 1);
  // The cast to unsigned char keeps negative char values out of tolower, which makes "OUT.PDF"
  // choose "pdf". Other extensions, such as ".png", still give svg.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "pdf" || ext == "dxf" ? ext : "svg";
}

namespace {

platform::WriteOptions documentWriteOptions() {
  platform::WriteOptions options;
  // Direct writes and rendered writes share these options, so both follow the same file rules.
  options.temporaryPrefix = ".curvelle-";
  return options;
}

// A renderer's stream onto an output file.
class FileOutput : public tracelib::OutputStream {
 public:
  explicit FileOutput(platform::OutputFile& file) : file_(file) {}
  tracelib::Status Write(std::string_view bytes) override { return file_.write(bytes); }

 private:
  // This is only a reference: the OutputFile must outlive the stream, as `file` does in
  // renderToDestination.
  platform::OutputFile& file_;
};

}  // namespace

tracelib::Status writeDocument(const Destination& destination, std::string_view document) {
  if (destination.toStdout) return platform::writeStandardOutput(document);
  return platform::writeFile(destination.path, document, documentWriteOptions());
}

tracelib::Status renderToDestination(
    const Destination& destination,
    const std::function<tracelib::Status(tracelib::OutputStream&)>& render) {
  if (destination.toStdout) {
    // The document is rendered into memory first, so a failed render sends nothing to standard
    // output.
    std::string document;
    tracelib::StringOutput out(document);
    if (tracelib::Status err = render(out)) return err;
    return writeDocument(destination, document);
  }
  tracelib::Result<platform::OutputFile> file =
      platform::OutputFile::open(destination.path, documentWriteOptions());
  if (!file) return file.error();
  FileOutput out(file.value());
  if (tracelib::Status err = render(out)) return err;  // the unfinished file is dropped
  // Commit runs only after the whole document has been rendered.
  return file.value().commit();
}

}  // namespace curvelle
