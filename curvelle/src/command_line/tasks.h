// Scheduling of file jobs, colour-layer tasks and parallel loops. The work of
// one run shares one limit: never more busy threads than logical processors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "tracelib/error.h"

namespace curvelle {

// Logical processors available to the process, fixed at the first call.
int processorCount();

// Runs job(i) for every i in [0, n), started in index order, at most
// processorCount() at a time; waits for all and returns the first error in
// time. Every job runs to its end whatever the others return.
tracelib::Status runLimited(size_t n, const std::function<tracelib::Status(size_t)>& job);

// Runs task(i) for every i in [0, n) as tasks of their own (no limit beyond
// the shared one); waits for all and returns the first error in time.
tracelib::Status runAll(size_t n, const std::function<tracelib::Status(size_t)>& task);

// Runs body(i) for every i in [0, n) in parallel and returns when all are done.
void parallelFor(int64_t n, const std::function<void(int64_t)>& body);

// Runs f inside the shared scheduler, so work it starts keeps the limit.
void runScheduled(const std::function<void()>& f);

// Sets the scheduler up on a thread of its own while its owner reads and
// decodes input, so the first parallel work does not wait for it. Joins that
// thread when destroyed.
class SchedulerWarmUp {
 public:
  SchedulerWarmUp();
  ~SchedulerWarmUp();
  SchedulerWarmUp(const SchedulerWarmUp&) = delete;
  SchedulerWarmUp& operator=(const SchedulerWarmUp&) = delete;

 private:
  std::thread thread_;
};

}  // namespace curvelle
