// Running another program as a child process: never through a shell, its input
// given, its output read, within limits of processor time, memory and wall-clock
// time when asked for.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Zero means no limit. A child with any limit never outlives its caller.
struct ChildLimits {
  // Processor time, in whole seconds rounded up where the system counts so.
  std::chrono::milliseconds processorTime{0};
  std::chrono::milliseconds wallClock{0};
  std::size_t memoryBytes = 0;  // the child's own, whatever the caller's size
};

struct ChildRequest {
  std::filesystem::path program;  // run as given, not looked up on PATH
  std::vector<std::string> arguments;
  bool feedInput = false;  // standard input: input below, else the null device
  std::string_view input;
  bool readOutput = false;  // standard output: kept in ChildOutcome, else the null device
  std::size_t keptErrorBytes = 4096;  // the first bytes of the error output; the rest is dropped
  bool hideWindow = true;             // no console window appears for it (Windows)
  ChildLimits limits;
};

struct ChildOutcome {
  bool started = false;   // false: the program could not be started (see failure)
  bool finished = false;  // it exited by itself, within its limits
  int exitCode = -1;      // its exit status; -1 when it did not finish
  std::string output;
  std::string errorOutput;
  std::string failure;  // "cannot start <program>: <reason>"
};

// Runs the child to its end (or its limit) and reports how it went.
ChildOutcome runChild(const ChildRequest& request);

// One argument quoted for a Windows command line, so that the child's
// argument parser gives back exactly arg.
std::string quoteWindowsArgument(std::string_view arg);

}  // namespace platform
