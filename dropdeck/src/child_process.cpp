/*
 * Wraps the platform child runner for the launcher. runChild fills a request that hides the window
 * and keeps only the first 4096 bytes of error output, then reduces the platform outcome to a
 * started flag, an exit code and one line of text. startChild moves that call onto a detached
 * thread and passes the outcome to the callback, which therefore runs on that thread, or on the
 * caller's own thread when no thread can be created.
 */
#include "child_process.h"

#include <system_error>
#include <thread>
#include <utility>

#include "platform/child_process.h"

namespace dropdeck {

std::string firstLine(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    size_t first = line.find_first_not_of(kSpace);
    if (first != std::string_view::npos) {
      size_t last = line.find_last_not_of(kSpace);
      // For the text "  \r\n  oops \r\n" the first line is only space and is skipped; the second
      // is "  oops \r", trimmed to "oops", so the CR of a CRLF line goes with the other white
      // space.
      return std::string(line.substr(first, last - first + 1));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

ChildOutcome runChild(const std::filesystem::path& program, const std::vector<std::string>& args) {
  platform::ChildRequest request;
  request.program = program;
  request.arguments = args;
  // Only the start of the error output is kept; the rest is read and dropped
  // so the child never blocks on a full pipe.
  request.keptErrorBytes = 4096;
  request.hideWindow = true;
  platform::ChildOutcome ran = platform::runChild(request);
  ChildOutcome outcome;
  outcome.started = ran.started;
  outcome.exitCode = ran.exitCode;
  // When the child never started there is no error output, so the platform's failure text is shown
  // instead.
  outcome.errorLine = ran.started ? firstLine(ran.errorOutput) : ran.failure;
  return outcome;
}

void startChild(std::filesystem::path program, std::vector<std::string> args,
                std::function<void(ChildOutcome)> onEnd) {
  // The program and arguments are moved into the closure, so the thread owns its own copies once
  // the caller returns.
  auto task = [program = std::move(program), args = std::move(args), onEnd] {
    onEnd(runChild(program, args));
  };
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    ChildOutcome outcome;
    outcome.errorLine = std::string("cannot start a thread: ") + e.what();
    onEnd(std::move(outcome));
  }
}

}  // namespace dropdeck
