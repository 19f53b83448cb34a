// Reading inputs with a bound and writing outputs by the target rules.
// Paths are UTF-8; errors carry "<operation> <name>: <system reason>".
#pragma once

#include <cstdint>
#include <memory>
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

// A document written in pieces, by the rules of writeFile below. Where the
// target is replaced by rename, pieces go straight to the temporary file as
// they come; elsewhere (devices, FIFOs, files with several links, and on
// systems that gather) they are kept and written at commit(), so such a
// target receives only a whole document. Dropped without commit(), it leaves
// the target as it was and no temporary file behind.
class OutputFile {
 public:
  // Decides how the target is written; fails when it cannot be (a
  // directory that refuses the temporary file, a broken link chain).
  static tracelib::Result<OutputFile> open(const std::string& path,
                                           const WriteOptions& options = {});

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Appends a piece; after a failure every later call reports it again.
  tracelib::Status write(std::string_view bytes);
  // Completes the document: the target then holds exactly what was written.
  // Once only; later writes and commits fail.
  tracelib::Status commit();

 private:
  struct State;
  explicit OutputFile(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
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

// Removes live temporary files when the process is ended by a signal (every
// signal whose default action ends it), then ends it as the signal would.
// Call once at start-up; signals already ignored or handled keep that.
void installInterruptCleanup();

}  // namespace platform
