/*
 * Runs the built program as a child process inside a scratch directory, wires its standard streams
 * as an Invocation asks, and collects exit status, ending signal, peak memory and output.
 * runCurvelle builds C argument and environment arrays, opens capture files, sets up a terminal,
 * input file, /dev/full or pipe, then forks; the child changes directory, redirects, applies
 * resource limits and execs. The parent drains a readable pipe on a thread while it waits, then
 * reads back the capture files and closes every descriptor it opened.
 */
#include "run_program.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace curvelle::testing {
namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string templ = (fs::temp_directory_path() / "curvelle-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

namespace {

// The file is unlinked at once, so it vanishes when the last descriptor closes; the child writes
// through the same open file, which the parent reads afterwards.
int tempFile() {
  std::string templ = (fs::temp_directory_path() / "curvelle-capture-XXXXXX").string();
  const int fd = ::mkstemp(templ.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(templ.c_str());
  return fd;
}

std::string readAllFrom(int fd) {
  std::string s;
  ::lseek(fd, 0, SEEK_SET);
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// The pointers point into v's strings, so v must outlive the result and stay unchanged; the
// trailing null ends the array for execve.
std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (std::string& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Outcome runCurvelle(const ScratchDir& dir, const Invocation& inv) {
  std::vector<std::string> argv{CURVELLE_BIN};
  argv.insert(argv.end(), inv.args.begin(), inv.args.end());
  std::vector<std::string> envp = inv.env;
  // The child's environment is otherwise only inv.env, so sanitizer settings are passed through
  // explicitly.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) envp.push_back(std::string(name) + "=" + v);
  }
  std::vector<char*> cargv = cStrings(argv);
  std::vector<char*> cenvp = cStrings(envp);

  const int outFd = tempFile();
  const int errFd = tempFile();
  int stdinFd = -1;
  int ptyMaster = -1;
  if (inv.stdinKind == StdinKind::Terminal) {
    // The child gets the terminal side as stdin; the master stays open until the end so that side
    // is not hung up.
    if (::openpty(&ptyMaster, &stdinFd, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
  } else if (inv.stdinKind == StdinKind::File) {
    const fs::path in =
        fs::path(inv.stdinFile).is_absolute() ? fs::path(inv.stdinFile) : dir / inv.stdinFile;
    stdinFd = ::open(in.c_str(), O_RDONLY);
    if (stdinFd < 0) throw std::runtime_error("cannot open " + in.string());
  }
  int childOut = outFd;
  int pipeFds[2] = {-1, -1};
  if (inv.stdoutKind == StdoutKind::DevFull) {
    childOut = ::open("/dev/full", O_WRONLY);
  } else if (inv.stdoutKind == StdoutKind::ClosedPipe) {
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    ::close(pipeFds[0]);
    childOut = pipeFds[1];
  }
  int readEnd = -1;
  if (inv.stdoutKind == StdoutKind::Pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    readEnd = fds[0];
    childOut = fds[1];
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    // 127 becomes the reported status when the directory change or exec fails.
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    if (inv.stdinKind == StdinKind::Closed) {
      ::close(0);
    } else {
      ::dup2(stdinFd, 0);
    }
    ::dup2(childOut, 1);
    ::dup2(errFd, 2);
    if (inv.fileSizeLimit > 0) {
      const struct rlimit limit = {inv.fileSizeLimit, inv.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (inv.addressSpaceLimit > 0) {
      const struct rlimit limit = {inv.addressSpaceLimit, inv.addressSpaceLimit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::execve(cargv[0], cargv.data(), cenvp.data());
    ::_exit(127);
  }
  std::string piped;
  std::thread pipeReader;
  if (readEnd >= 0) {
    ::close(childOut);
    childOut = outFd;
    // Reading runs alongside the wait: otherwise a child filling the pipe would block and never
    // exit. The parent's write end is closed first so the reader sees end of file once the child's
    // copy closes.
    pipeReader = std::thread([&] { piped = readAllFrom(readEnd); });
  }
  if (inv.whileRunning) inv.whileRunning(pid);
  int wstatus = 0;
  struct rusage usage {};
  // wait4 is retried when a signal interrupts it.
  while (::wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }

  Outcome result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  result.maxRssKiB = usage.ru_maxrss;
  if (pipeReader.joinable()) {
    pipeReader.join();
    ::close(readEnd);
  }
  result.out = readEnd >= 0 ? piped : readAllFrom(outFd);
  result.err = readAllFrom(errFd);
  for (int fd : {outFd, errFd, stdinFd, ptyMaster, pipeFds[1]}) {
    if (fd >= 0) ::close(fd);
  }
  // Closes a separately opened /dev/full; the pipe cases are closed elsewhere or reset to outFd.
  if (childOut != outFd && childOut != pipeFds[1]) ::close(childOut);
  return result;
}

}  // namespace curvelle::testing
