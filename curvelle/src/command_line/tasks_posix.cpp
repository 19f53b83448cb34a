// The scheduler on oneTBB: one arena of processorCount() threads for the run.
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "first_error.h"
#include "tasks.h"

namespace curvelle {
namespace {

// File jobs, colour-layer tasks and the per-path work of one large image all
// share this arena, so together they never run more threads than processors.
tbb::task_arena& arena() {
  // Set up in full at once: that takes milliseconds (the library loads its
  // allocator and reads the system's settings), which SchedulerWarmUp moves
  // off the main thread.
  struct Ready {
    tbb::task_arena arena{processorCount()};
    Ready() { arena.initialize(); }
  };
  static Ready ready;
  return ready.arena;
}

}  // namespace

int processorCount() {
  static const int count = tbb::info::default_concurrency();
  return count;
}

tracelib::Status runLimited(size_t n, const std::function<tracelib::Status(size_t)>& job) {
  // A sole job runs on this thread: as a task it might go to a worker while
  // this thread spins in the wait beside it. Its parallel work enters the arena itself.
  if (n == 1) return job(0);
  FirstError firstError;
  // Each task takes the next index, so jobs start in index order while the
  // arena's limit keeps at most processorCount() of them running.
  std::atomic<size_t> next{0};
  arena().execute([&] {
    tbb::task_group group;
    for (size_t i = 0; i < n; ++i) {
      group.run([&] {
        const size_t index = next.fetch_add(1);
        // Isolated: a thread waiting inside this job's parallel work must not
        // start another job, or more jobs than processors would be open.
        tbb::this_task_arena::isolate([&] { firstError.offer(job(index)); });
      });
    }
    group.wait();
  });
  return firstError.take();
}

// Called from inside the arena (a job of several), execute runs f at once.
tracelib::Status runAll(size_t n, const std::function<tracelib::Status(size_t)>& task) {
  FirstError firstError;
  arena().execute([&] {
    tbb::task_group group;
    for (size_t i = 0; i < n; ++i) {
      group.run([&, i] { firstError.offer(task(i)); });
    }
    group.wait();
  });
  return firstError.take();
}

void parallelFor(int64_t n, const std::function<void(int64_t)>& body) {
  arena().execute([&] { tbb::parallel_for(int64_t{0}, n, [&body](int64_t i) { body(i); }); });
}

void runScheduled(const std::function<void()>& f) { arena().execute(f); }

SchedulerWarmUp::SchedulerWarmUp() {
  try {
    thread_ = std::thread([] { arena(); });
  } catch (const std::system_error&) {
    // No thread to spare: the first parallel work sets the scheduler up.
  }
}

SchedulerWarmUp::~SchedulerWarmUp() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace curvelle
