#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "handler/markdown.h"

namespace handler {
namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Address space in use now: the limit is on what the conversion adds to it.
[[maybe_unused]] std::size_t addressSpaceInUse() {
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64] = {};
  ssize_t n = ::read(fd, text, sizeof(text) - 1);
  ::close(fd);
  if (n <= 0) return 0;
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) *
         static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

std::optional<std::string> MarkdownToHTMLWithin(std::string_view markdown,
                                                std::chrono::milliseconds cpuLimit,
                                                std::chrono::milliseconds wallLimit,
                                                std::size_t memoryLimit) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    // The child only converts and writes; the parent's other threads do not
    // exist here, and the allocator is safe to use after fork.
    // Nothing of the server lives on in the child (the listening socket above all),
    // and the child does not outlive the server or its time.
    ::close_range(3, static_cast<unsigned>(out[1]) - 1, 0);
    ::close_range(static_cast<unsigned>(out[1]) + 1, ~0U, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // SIGXCPU ends the child at the soft limit.
    const auto seconds = static_cast<rlim_t>((cpuLimit.count() + 999) / 1000);
    rlimit cpu{seconds, seconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
    // (The address sanitizer reserves terabytes of address space up front.)
    const rlim_t cap = addressSpaceInUse() + memoryLimit;
    rlimit memory{cap, cap};
    ::setrlimit(RLIMIT_AS, &memory);
#else
    (void)memoryLimit;
#endif
    std::string html = MarkdownToHTML(markdown);
    ::_exit(writeAll(out[1], html.data(), html.size()) ? 0 : 1);
  }
  ::close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + wallLimit;
  std::string html;
  bool complete = false;
  char buffer[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = ::read(out[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      complete = true;
      break;
    }
    html.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (!complete) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return html;
}

}  // namespace handler
