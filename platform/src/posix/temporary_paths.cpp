// Slots in static storage, so the signal handler touches no allocator and no
// lock: it unlinks every slot marked live and re-raises the signal.
#include "temporary_paths.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace platform {
namespace detail {
namespace {

constexpr int kSlots = 128;
enum SlotState : int { Free = 0, Writing = 1, Live = 2 };

struct Slot {
  std::atomic<int> state{Free};
  char path[PATH_MAX]{};
};

// Zero at load time: a run-time initializer would touch a page per slot at
// every start.
constinit Slot slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void removeTemporaryFilesAndReraise(int sig) {
  const int savedErrno = errno;
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == Live) ::unlink(slot.path);
  }
  errno = savedErrno;
  // The signal is blocked while its handler runs: raised again with the
  // default action, it ends the process as soon as the handler returns.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

int registerTemporaryPath(const char* path) {
  const size_t length = std::strlen(path);
  if (length >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = Free;
    if (!slots[i].state.compare_exchange_strong(expected, Writing, std::memory_order_acq_rel)) {
      continue;
    }
    std::memcpy(slots[i].path, path, length + 1);
    slots[i].state.store(Live, std::memory_order_release);
    return i;
  }
  return -1;
}

void unregisterTemporaryPath(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  slots[slot].state.store(Free, std::memory_order_release);
}

}  // namespace detail

namespace {

// Every signal whose default action ends the process (SIGKILL and SIGSTOP
// cannot be caught).
std::vector<int> endingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPOLL
  signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
#endif
  return signals;
}

}  // namespace

void installInterruptCleanup() {
  struct sigaction action {};
  action.sa_handler = detail::removeTemporaryFilesAndReraise;
  // Every other signal is held off while one cleanup runs.
  sigfillset(&action.sa_mask);
  for (const int sig : endingSignals()) {
    struct sigaction old {};
    // A signal that is ignored, or already handled (by a sanitizer's runtime,
    // say), keeps what it has.
    if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
        old.sa_handler != SIG_DFL) {
      continue;
    }
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace platform
