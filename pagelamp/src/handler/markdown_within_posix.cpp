#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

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

// pagelamp-markdown beside this program (a build tree), else where it is
// installed relative to it.
std::string converterProgram() {
  static const std::string program = [] {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path dir = ec ? std::filesystem::path(".") : self.parent_path();
    for (const std::filesystem::path& candidate :
         {dir / "pagelamp-markdown", dir / ".." / "libexec" / "pagelamp" / "pagelamp-markdown"}) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return (dir / "pagelamp-markdown").string();
  }();
  return program;
}

}  // namespace

std::optional<std::string> MarkdownToHTMLWithin(std::string_view markdown,
                                                std::chrono::milliseconds cpuLimit,
                                                std::chrono::milliseconds wallLimit,
                                                std::size_t memoryLimit) {
  // The document goes in through an anonymous file, the page comes out of a pipe.
  const int in = ::memfd_create("pagelamp-markdown", MFD_CLOEXEC);
  if (in < 0) return std::nullopt;
  if (!writeAll(in, markdown.data(), markdown.size()) || ::lseek(in, 0, SEEK_SET) != 0) {
    ::close(in);
    return std::nullopt;
  }
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in);
    return std::nullopt;
  }
  // Everything the child needs is made here: between fork and exec it may only
  // make system calls, since another thread may hold a lock (the allocator's
  // above all) that the child would wait on forever.
  const std::string program = converterProgram();
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  // SIGXCPU ends the child at the soft limit.
  const auto seconds = static_cast<rlim_t>((cpuLimit.count() + 999) / 1000);
  const rlimit cpu{seconds, seconds + 1};
  // The child's own address space, whatever the size of this program.
  const rlimit memory{memoryLimit, memoryLimit};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(in);
    ::close(out[0]);
    ::close(out[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    // Nothing of the server lives on in the child (the listening socket above
    // all), and the child does not outlive the server or its time.
    if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0) ::_exit(127);
    ::close_range(3, ~0U, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
    // (The address sanitizer reserves terabytes of address space up front.)
    ::setrlimit(RLIMIT_AS, &memory);
#else
    (void)memory;
#endif
    ::execv(program.c_str(), argv);
    ::_exit(127);
  }
  ::close(in);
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
