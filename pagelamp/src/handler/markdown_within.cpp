/*
 * Runs the Markdown converter as a child process through the platform layer: the converter's
 * location is found once and cached, the document goes in on standard input and the HTML comes
 * back from standard output. A result exists only when the child finishes within the given
 * processor, wall and memory limits and exits with status zero; its error output is not kept.
 */
#include <filesystem>
#include <string>

#include "handler/markdown.h"
#include "platform/child_process.h"
#include "platform/programs.h"

namespace handler {
namespace {

// pagelamp-markdown beside this program (a build tree, or on Windows where it
// is installed), else where it is installed relative to it.
std::filesystem::path converterProgram() {
  static const std::filesystem::path program = [] {
    std::filesystem::path dir = platform::ownProgramFolder();
    // An unknown program folder falls back to the working directory.
    if (dir.empty()) dir = ".";
    const std::string name = platform::programFileName("pagelamp-markdown");
    for (const std::filesystem::path& candidate :
         {dir / name, dir / ".." / "libexec" / "pagelamp" / name}) {
      if (platform::isProgramFile(candidate)) return candidate;
    }
    // With no program file at either candidate, the path beside this program is still returned.
    return dir / name;
  }();
  return program;
}

}  // namespace

std::optional<std::string> MarkdownToHTMLWithin(std::string_view markdown,
                                                std::chrono::milliseconds cpuLimit,
                                                std::chrono::milliseconds wallLimit,
                                                std::size_t memoryLimit) {
  platform::ChildRequest request;
  request.program = converterProgram();
  request.feedInput = true;
  request.input = markdown;
  request.readOutput = true;
  request.keptErrorBytes = 0;
  request.limits = platform::ChildLimits{cpuLimit, wallLimit, memoryLimit};
  platform::ChildOutcome outcome = platform::runChild(request);
  // A stopped child or a nonzero exit yields nothing, even when some output arrived.
  if (!outcome.finished || outcome.exitCode != 0) return std::nullopt;
  return std::move(outcome.output);
}

}  // namespace handler
