#include "child_process.h"

#include <system_error>
#include <thread>
#include <utility>

#ifdef _WIN32
#include "arguments.h"
#include "sys_windows.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;
#endif

namespace dropdeck {

namespace {

#ifdef _WIN32
std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Runs the child to its end; returns without waiting when it cannot start.
void runChild(const std::vector<std::string>& args) {
  const std::string program = ".\\curvelle.exe";
  std::string line = quoteWindowsArgument(program);
  for (const std::string& arg : args) {
    line += ' ';
    line += quoteWindowsArgument(arg);
  }
  std::wstring wline = widen(line);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  hideConsoleWindow(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(widen(program).c_str(), wline.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    return;
  }
  CloseHandle(info.hThread);
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hProcess);
}
#else
// Runs the child to its end; returns without waiting when it cannot start.
void runChild(const std::vector<std::string>& args) {
  const char* program = "./curvelle";
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The child's standard streams all lead to /dev/null.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}
#endif

}  // namespace

void startCurvelle(std::vector<std::string> args, std::function<void()> onEnd) {
  auto task = [args = std::move(args), onEnd] {
    runChild(args);
    onEnd();
  };
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error&) {
    onEnd();  // no thread, no child: the run is over at once
  }
}

}  // namespace dropdeck
