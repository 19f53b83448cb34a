#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>


namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void closeAll(std::initializer_list<int> fds) {
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
}

// Standard input: an anonymous file holding the input (a pipe could fill up
// while the child is not yet reading), else the null device.
int inputDescriptor(const ChildRequest& request) {
  if (!request.feedInput) return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int fd = ::memfd_create("child-input", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (!writeAll(fd, request.input) || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

ChildOutcome runChild(const ChildRequest& request) {
  ChildOutcome outcome;
  const std::string program = request.program.string();
  auto cannotStart = [&](int error) {
    outcome.failure = "cannot start " + program + ": " + std::strerror(error);
    return outcome;
  };
  // Everything the child needs is made here: between fork and exec it may only
  // make system calls, since another thread may hold a lock (the allocator's
  // above all) that the child would wait on forever.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : request.arguments) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const ChildLimits& limits = request.limits;
  const bool limited = limits.processorTime.count() > 0 || limits.wallClock.count() > 0 ||
                       limits.memoryBytes > 0;
  // SIGXCPU ends the child at the soft limit.
  const auto seconds = static_cast<rlim_t>((limits.processorTime.count() + 999) / 1000);
  const rlimit cpu{seconds, seconds + 1};
  const rlimit memory{limits.memoryBytes, limits.memoryBytes};

  int in = inputDescriptor(request);
  if (in < 0) return cannotStart(errno);
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int status[2] = {-1, -1};  // carries exec's errno; closed by a successful exec
  if ((request.readOutput && ::pipe2(out, O_CLOEXEC) != 0) || ::pipe2(err, O_CLOEXEC) != 0 ||
      ::pipe2(status, O_CLOEXEC) != 0) {
    int code = errno;
    closeAll({in, out[0], out[1], err[0], err[1], status[0], status[1]});
    return cannotStart(code);
  }
  if (!request.readOutput) out[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = out[1] < 0 ? -1 : ::fork();
  if (pid < 0) {
    int code = errno;
    closeAll({in, out[0], out[1], err[0], err[1], status[0], status[1]});
    return cannotStart(code);
  }
  if (pid == 0) {
    // Nothing of the caller lives on in the child (a listening socket above
    // all), and a limited child does not outlive the caller.
    if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 ||
        ::dup2(err[1], STDERR_FILENO) < 0) {
      ::_exit(127);
    }
    int keep = status[1];
    if (keep != 3 && ::dup3(keep, 3, O_CLOEXEC) >= 0) keep = 3;
    ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
    if (limited) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (limits.processorTime.count() > 0) ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
    // (The address sanitizer reserves terabytes of address space up front.)
    if (limits.memoryBytes > 0) ::setrlimit(RLIMIT_AS, &memory);
#else
    (void)memory;
#endif
    ::execv(program.c_str(), argv.data());
    int code = errno;
    [[maybe_unused]] ssize_t n = ::write(keep, &code, sizeof(code));
    ::_exit(127);
  }
  closeAll({in, out[1], err[1], status[1]});
  int execError = 0;
  ssize_t got;
  while ((got = ::read(status[0], &execError, sizeof(execError))) < 0 && errno == EINTR) {
  }
  ::close(status[0]);
  if (got == sizeof(execError)) {
    closeAll({out[0], err[0]});
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return cannotStart(execError);
  }
  outcome.started = true;

  const bool timed = limits.wallClock.count() > 0;
  const auto deadline = Clock::now() + limits.wallClock;
  std::vector<pollfd> open;
  if (out[0] >= 0) open.push_back(pollfd{out[0], POLLIN, 0});
  open.push_back(pollfd{err[0], POLLIN, 0});
  char buffer[65536];
  bool expired = false;
  while (!open.empty()) {
    int wait = -1;
    if (timed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        expired = true;
        break;
      }
      wait = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    int ready = ::poll(open.data(), open.size(), wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (std::size_t i = open.size(); i-- > 0;) {
      if (open[i].revents == 0) continue;
      ssize_t n = ::read(open[i].fd, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(open[i].fd);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      if (open[i].fd == out[0]) {
        outcome.output.append(buffer, static_cast<std::size_t>(n));
      } else if (outcome.errorOutput.size() < request.keptErrorBytes) {
        outcome.errorOutput.append(
            buffer, std::min(static_cast<std::size_t>(n),
                             request.keptErrorBytes - outcome.errorOutput.size()));
      }
    }
  }
  for (const pollfd& p : open) ::close(p.fd);
  const bool ended = open.empty() && !expired;
  if (!ended) ::kill(pid, SIGKILL);
  int waitStatus = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid, &waitStatus, 0)) < 0 && errno == EINTR) {
  }
  // A signal (the processor-time limit's among them) is no exit of its own.
  outcome.finished = ended && waited == pid && WIFEXITED(waitStatus);
  if (outcome.finished) outcome.exitCode = WEXITSTATUS(waitStatus);
  return outcome;
}

}  // namespace platform
