#include "child_process.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#ifdef _WIN32
#include "arguments.h"
#include "platform/paths.h"
#include "platform/utf16.h"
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

// Only the start of the error output is kept; the rest is read and dropped so
// the child never blocks on a full pipe.
constexpr size_t kKeptErrorBytes = 4096;

void keepSome(std::string& kept, const char* data, size_t n) {
  if (kept.size() < kKeptErrorBytes) kept.append(data, std::min(n, kKeptErrorBytes - kept.size()));
}

#ifdef _WIN32
using platform::widen;

std::string systemMessage(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}
#endif

}  // namespace

std::string firstLine(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    size_t first = line.find_first_not_of(kSpace);
    if (first != std::string_view::npos) {
      size_t last = line.find_last_not_of(kSpace);
      return std::string(line.substr(first, last - first + 1));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

#ifdef _WIN32
ChildOutcome runChild(const std::filesystem::path& program, const std::vector<std::string>& args) {
  ChildOutcome outcome;
  const std::string programName = platform::utf8FromPath(program);
  std::string line = quoteWindowsArgument(programName);
  for (const std::string& arg : args) {
    line += ' ';
    line += quoteWindowsArgument(arg);
  }
  std::wstring wline = widen(line);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    outcome.errorLine = "cannot start " + programName + ": " + systemMessage(GetLastError());
    return outcome;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);

  // Only the child's own three handles are inherited, not those of other runs.
  HANDLE handles[2] = {writeEnd, nul};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributeBytes(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
  bool listed =
      InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                nul != INVALID_HANDLE_VALUE ? sizeof(handles) : sizeof(HANDLE),
                                nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  hideConsoleWindow(startup.StartupInfo);
  startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
  HANDLE nothing = nul != INVALID_HANDLE_VALUE ? nul : nullptr;
  startup.StartupInfo.hStdInput = nothing;
  startup.StartupInfo.hStdOutput = nothing;
  startup.StartupInfo.hStdError = writeEnd;
  if (listed) startup.lpAttributeList = attributes;

  PROCESS_INFORMATION info{};
  BOOL created = CreateProcessW(program.wstring().c_str(), wline.data(), nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0),
                                nullptr, nullptr, &startup.StartupInfo, &info);
  DWORD startError = created ? 0 : GetLastError();
  if (listed) DeleteProcThreadAttributeList(attributes);
  CloseHandle(writeEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!created) {
    CloseHandle(readEnd);
    outcome.errorLine = "cannot start " + programName + ": " + systemMessage(startError);
    return outcome;
  }
  outcome.started = true;
  CloseHandle(info.hThread);
  std::string kept;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) keepSome(kept, buffer, n);
  CloseHandle(readEnd);
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(info.hProcess, &code)) outcome.exitCode = static_cast<int>(code);
  CloseHandle(info.hProcess);
  outcome.errorLine = firstLine(kept);
  return outcome;
}
#else
ChildOutcome runChild(const std::filesystem::path& program, const std::vector<std::string>& args) {
  ChildOutcome outcome;
  const std::string name = program.string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  auto cannotStart = [&](int error) {
    outcome.errorLine = "cannot start " + name + ": " + std::strerror(error);
    return outcome;
  };
  // Close-on-exec, so children started at the same time by other drops do not
  // hold this pipe open.
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return cannotStart(errno);
  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return cannotStart(rc);
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (rc != 0) {
    ::close(pipeEnds[0]);
    return cannotStart(rc);
  }
  outcome.started = true;

  std::string kept;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    keepSome(kept, buffer, static_cast<size_t>(n));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited == pid && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  outcome.errorLine = firstLine(kept);
  return outcome;
}
#endif

void startChild(std::filesystem::path program, std::vector<std::string> args,
                std::function<void(ChildOutcome)> onEnd) {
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
