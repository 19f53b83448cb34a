#include "platform/browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform {

std::optional<std::string> openBrowser(const std::string& url) {
  // No shell: the URL travels as one argument, whatever it holds.
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  int code = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (code != 0) {
    return "exec: \"" + program + "\": " + std::error_code(code, std::generic_category()).message();
  }
  // The caller does not wait; a detached reaper keeps the child from lingering.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

}  // namespace platform
