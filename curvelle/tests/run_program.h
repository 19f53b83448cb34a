// Running the built curvelle program in a scratch directory for command tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace curvelle::testing {

// A fresh directory, removed with everything in it at destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Names of the entries, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

enum class StdinKind { File, Terminal, Closed };
// DevFull: a device whose writes fail for lack of space (none on Windows).
#ifdef _WIN32
inline constexpr bool kHaveFullDevice = false;
#else
inline constexpr bool kHaveFullDevice = true;
#endif
// Capture: a file. Pipe: a pipe that the test reads to its end (POSIX only).
enum class StdoutKind { Capture, DevFull, ClosedPipe, Pipe };

struct Invocation {
  std::vector<std::string> args = {};
  std::vector<std::string> env = {};    // the whole environment besides sanitizer settings
  std::string stdinFile = "/dev/null";  // relative to the working directory (the null device)
  StdinKind stdinKind = StdinKind::File;
  StdoutKind stdoutKind = StdoutKind::Capture;
  uint64_t fileSizeLimit = 0;                    // RLIMIT_FSIZE of the child when > 0
  uint64_t addressSpaceLimit = 0;                // RLIMIT_AS of the child when > 0
  std::function<void(int pid)> whileRunning = {};  // called in the parent after the start
};

// How much more resident memory a sanitizer build takes (shadow memory and
// quarantine), for bounds on Outcome::maxRssKiB. A budget charged as the
// trace goes runs close to its limit, and the quarantine's freed blocks come
// on top: four times was measured just short on an eightfold upscale.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr long kRssFactor = 5;
#else
inline constexpr long kRssFactor = 1;
#endif

struct Outcome {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
  int signal = 0;         // the signal that ended the program, if one did
  long maxRssKiB = 0;     // peak resident memory of the program
};

// Runs curvelle with the working directory dir.
Outcome runCurvelle(const ScratchDir& dir, const Invocation& invocation);

// A 24-bit uncompressed BMP of w x h pixels; black(x, y) with y = 0 the top row.
std::string makeBmp(int w, int h, const std::function<bool(int x, int y)>& black);
// The same with a grey level (0 black, 255 white) per pixel.
std::string makeGrayBmp(int w, int h, const std::function<uint8_t(int x, int y)>& grey);

std::string readFile(const std::filesystem::path& path);

}  // namespace curvelle::testing
