/*
 * Starts the built viewer, named at compile time by PAGELAMP_BINARY, with posix_spawn in a chosen
 * working directory and an edited copy of this process's environment, its standard output and
 * error sent to files that out() and err() reread on every call. reap() is the one place that
 * collects the child; waitForOutput and waitForExit poll it every 50 ms, and the destructor sends
 * SIGTERM to a child still running. Helpers for temporary folders, whole-file text and a free port
 * 8080 sit beside it.
 */
#include "viewer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef PAGELAMP_BINARY
#error "PAGELAMP_BINARY must name the built viewer"
#endif

extern char** environ;

namespace fs = std::filesystem;

namespace pagelamp::test {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TempFolder::TempFolder() {
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the name is unique
  // when it returns.
  std::string pattern = (fs::temp_directory_path() / "pagelamp-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
  fs::remove_all(path_, ec);
}

int bindPort8080(bool listen) {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return -1;
  int yes = 1;
  // SO_REUSEADDR lets the bind succeed while an earlier connection on 8080 lingers in TIME_WAIT,
  // so a viewer that has just stopped does not make the port look taken.
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(8080);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      (listen && ::listen(sock, 4) != 0)) {
    // errno is saved around close so the caller sees why bind or listen failed.
    int code = errno;
    close(sock);
    errno = code;
    return -1;
  }
  return sock;
}

std::optional<std::string> portTaken() {
  int sock = bindPort8080(false);
  if (sock >= 0) {
    close(sock);
    return std::nullopt;
  }
  return "port 8080 on 127.0.0.1 is taken by another program (" + std::string(std::strerror(errno)) +
         "); free it to run the viewer's tests";
}

ViewerProcess::ViewerProcess(const fs::path& cwd, const std::vector<std::string>& args,
                             const std::map<std::string, std::optional<std::string>>& env,
                             const fs::path& captureDir)
    : outPath_(captureDir / "stdout.txt"), errPath_(captureDir / "stderr.txt") {
  std::vector<std::string> environment;
  // An inherited variable is copied only when env does not name it, so naming a variable both
  // overrides and, when mapped to nullopt, removes it.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    if (env.find(name) == env.end()) environment.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (value) environment.push_back(name + "=" + *value);
  }
  std::vector<std::string> arguments{PAGELAMP_BINARY};
  arguments.insert(arguments.end(), args.begin(), args.end());

  // argv and envp point into the strings of arguments and environment, which must stay unchanged
  // until posix_spawn returns.
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in order, so the chdir comes first and a relative capture path would be taken
  // from cwd.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
  int rc = posix_spawn(&pid_, PAGELAMP_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " PAGELAMP_BINARY ": " + std::string(std::strerror(rc)));
  running_ = true;
}

ViewerProcess::~ViewerProcess() {
  if (running_) {
    kill(pid_, SIGTERM);
    waitForExit(std::chrono::seconds(10));
  }
}

std::string ViewerProcess::out() const { return readText(outPath_); }
std::string ViewerProcess::err() const { return readText(errPath_); }

// True once the child is collected, now or earlier; status_ then holds its exit code, or 128 plus
// the signal number, so SIGTERM (15) gives 143. Without block, a running child gives false at
// once; an interrupted wait is retried.
bool ViewerProcess::reap(bool block) {
  if (!running_) return true;
  int status = 0;
  pid_t rc;
  do {
    rc = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc != pid_) return false;
  running_ = false;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool ViewerProcess::waitForOutput(const std::string& text, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (out().find(text) != std::string::npos) return true;
    // The file is read once more after the child ends, since it may have written the text just
    // before exiting.
    if (reap(false)) return out().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::optional<int> ViewerProcess::waitForExit(std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (reap(false)) return status_;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Past the deadline the child is killed and collected with a blocking wait, so no zombie is
  // left; the result is still nullopt.
  kill(pid_, SIGKILL);
  reap(true);
  return std::nullopt;
}

}  // namespace pagelamp::test
