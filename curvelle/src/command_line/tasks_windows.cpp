// The scheduler on plain threads. A caller always works on its own loop, and
// takes helper threads only from a budget of processorCount() - 1 shared by
// the whole run, so nested work (layers inside file jobs, loops inside
// traces) never oversubscribes the processors and never waits for a thread.
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "first_error.h"
#include "platform/system.h"
#include "tasks.h"

namespace curvelle {
namespace {

std::atomic<int>& helperBudget() {
  static std::atomic<int> budget{processorCount() - 1};
  return budget;
}

// Takes up to `wanted` helpers from the budget.
int takeHelpers(int wanted) {
  std::atomic<int>& budget = helperBudget();
  int available = budget.load();
  while (true) {
    const int take = std::min(wanted, available);
    if (take <= 0) return 0;
    if (budget.compare_exchange_weak(available, available - take)) return take;
  }
}

void returnHelpers(int n) { helperBudget().fetch_add(n); }

// Runs step(i) for i in [0, n) on the calling thread and up to limit - 1
// helpers, indices taken in order. The first exception of any step is thrown
// to the caller once all have stopped; the other steps still run.
void shareLoop(int64_t n, int64_t limit, const std::function<void(int64_t)>& step) {
  if (n <= 0) return;
  std::atomic<int64_t> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  auto work = [&] {
    for (int64_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) {
      try {
        step(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failureLock);
        if (!failure) failure = std::current_exception();
      }
    }
  };

  const int helpers = takeHelpers(static_cast<int>(std::min<int64_t>(n, limit) - 1));
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(helpers));
  try {
    for (int k = 0; k < helpers; ++k) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than hoped: the caller's own loop still covers every index.
  }
  returnHelpers(helpers - static_cast<int>(threads.size()));
  work();
  for (std::thread& t : threads) t.join();
  returnHelpers(static_cast<int>(threads.size()));
  if (failure) std::rethrow_exception(failure);
}

tracelib::Status runTasks(size_t n, const std::function<tracelib::Status(size_t)>& task) {
  FirstError firstError;
  shareLoop(static_cast<int64_t>(n), processorCount(),
            [&](int64_t i) { firstError.offer(task(static_cast<size_t>(i))); });
  return firstError.take();
}

}  // namespace

int processorCount() {
  static const int count = platform::processorCount();
  return count;
}

tracelib::Status runLimited(size_t n, const std::function<tracelib::Status(size_t)>& job) {
  return runTasks(n, job);
}

tracelib::Status runAll(size_t n, const std::function<tracelib::Status(size_t)>& task) {
  return runTasks(n, task);
}

void parallelFor(int64_t n, const std::function<void(int64_t)>& body) {
  shareLoop(n, processorCount(), body);
}

void runScheduled(const std::function<void()>& f) { f(); }

// Threads here are made per loop: there is nothing to set up ahead.
SchedulerWarmUp::SchedulerWarmUp() = default;
SchedulerWarmUp::~SchedulerWarmUp() = default;

}  // namespace curvelle
