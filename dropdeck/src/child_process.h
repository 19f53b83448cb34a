// Running the tracer as a child process and waiting for it off the UI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace dropdeck {

// How one run of a child ended.
struct ChildOutcome {
  bool started = false;   // false: the program could not be started at all
  int exitCode = -1;      // its exit status; -1 when it did not exit normally
  std::string errorLine;  // first non-empty line of its error output, or why it did not start
};

// Runs `program` with `args` (never through a shell) and waits for it. The child
// inherits the working directory and environment; its standard input and output
// lead nowhere, its error output is read here; its window is hidden.
ChildOutcome runChild(const std::filesystem::path& program, const std::vector<std::string>& args);

// As runChild, but returns at once: a detached thread runs the child and then
// calls `onEnd` with the outcome (also when no thread could be started).
void startChild(std::filesystem::path program, std::vector<std::string> args,
                std::function<void(ChildOutcome)> onEnd);

// The first line of `text` that holds more than white space, trimmed; empty if none.
std::string firstLine(std::string_view text);

}  // namespace dropdeck
