// Reading inputs with a bound and writing outputs by the target rules.
// Paths are UTF-8; errors carry "<operation> <name>: <system reason>".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tracelib/error.h"

namespace platform {

// An open input: a named file or standard input (which is never closed here).
class InputFile {
 public:
  static tracelib::Result<InputFile> open(const std::string& path);
  static InputFile standardInput();

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Appends up to maxBytes more bytes to `into`; 0 means end of input.
  // A failed read names `name` in its error.
  tracelib::Result<size_t> read(std::string& into, size_t maxBytes, const std::string& name);

  // The size of a regular file, 0 when unknown (a pipe, a device). Only a
  // hint for the buffer: the input may still grow or shrink while it is read.
  uint64_t sizeHint() const;

 private:
  InputFile(std::intptr_t handle, bool owned) : handle_(handle), owned_(owned) {}
  std::intptr_t handle_;
  bool owned_;
};

// Reads into `into` until end of input or until it holds `limit` bytes.
// Returns true when the input ended within the limit, false when more remains
// (then `into` holds one byte past the limit, so reading can go on).
tracelib::Result<bool> readUpTo(InputFile& in, const std::string& name, std::string& into,
                                uint64_t limit);

struct WriteOptions {
  // Name prefix of the temporary file made beside a replaced target.
  std::string temporaryPrefix = ".tmp-";
  // Flush the data to the disk before the rename (settings files).
  bool sync = false;
};

// Writes `bytes` as the whole content of the file at `path`:
// - absent, or a regular file with one link in a writable directory: a
//   temporary file beside it is written and renamed over it, so the target
//   holds the old or the new content, never a mix; a replaced file keeps its
//   permission bits and, where permitted, its owner (otherwise it is written
//   in place);
// - a symbolic link: the same rule for the file it points to;
// - anything else (device, FIFO, file with several links): opened and written
//   through, truncated where that applies.
// A temporary file never outlives a failure or an interrupting signal.
tracelib::Status writeFile(const std::string& path, std::string_view bytes,
                           const WriteOptions& options = {});

// Writes all bytes to standard output.
tracelib::Status writeStandardOutput(std::string_view bytes);

// Removes live temporary files when the process is ended by a signal
// (interrupt, termination, hang-up, file size limit), then ends it as the
// signal would. Call once at start-up; signals already ignored stay ignored.
void installInterruptCleanup();

}  // namespace platform
