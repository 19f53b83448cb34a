// The output rule and complete-or-nothing writes.
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "io.h"

namespace curvelle {
namespace {

// The permission bits a newly created file would get (0666 less the umask).
mode_t creationMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

Destination chooseDestination(const std::string& outputPath, const std::string& inputName,
                              std::string_view extension) {
  if (outputPath == "-") return {true, {}};
  if (outputPath.empty() && inputName == "-") return {true, {}};
  if (!outputPath.empty()) return {false, outputPath};
  const size_t elementStart = inputName.find_last_of("/\\");
  const size_t dot = inputName.find_last_of('.');
  std::string stem = inputName;
  if (dot != std::string::npos && (elementStart == std::string::npos || dot > elementStart)) {
    stem.resize(dot);
  }
  return {false, stem + std::string(extension)};
}

std::string chooseFormat(const std::string& forced, const std::string& outputPath) {
  if (!forced.empty()) return forced;
  const size_t elementStart = outputPath.find_last_of("/\\");
  const size_t dot = outputPath.find_last_of('.');
  if (dot == std::string::npos || (elementStart != std::string::npos && dot < elementStart)) {
    return "svg";
  }
  std::string ext = outputPath.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "pdf" || ext == "dxf" ? ext : "svg";
}

tracelib::Status writeDocument(const Destination& destination, std::string_view document) {
  if (destination.toStdout) {
    if (const int err = writeAll(STDOUT_FILENO, document); err != 0) {
      return tracelib::Error(std::string("write standard output: ") + std::strerror(err));
    }
    return std::nullopt;
  }

  // Written beside the target and renamed into place once complete, so a
  // failed or concurrent write never leaves a partial or interleaved file.
  const std::string& target = destination.path;
  std::string temp = directoryOf(target) + "/.curvelle-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return tracelib::Error(systemErrorText("open", target, errno));
  int err = writeAll(fd, document);
  if (err == 0 && ::fchmod(fd, creationMode()) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return tracelib::Error(systemErrorText("write", target, err));
  }
  return std::nullopt;
}

}  // namespace curvelle
