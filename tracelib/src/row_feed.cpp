#include <condition_variable>
#include <mutex>

#include "tracelib/trace.h"

namespace tracelib {

struct RowFeed::State {
  std::mutex mutex;
  std::condition_variable arrived;   // each batch of rows
  std::condition_variable complete;  // the last row, or abandonment
  int64_t ready = 0;
  bool abandoned = false;
};

RowFeed::RowFeed(int64_t height) : height_(height), state_(std::make_unique<State>()) {}

RowFeed::~RowFeed() = default;

void RowFeed::publish(int64_t rows) {
  {
    const std::lock_guard lock(state_->mutex);
    state_->ready = rows;
  }
  state_->arrived.notify_all();
  if (rows >= height_) state_->complete.notify_all();
}

void RowFeed::abandon() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->abandoned = true;
  }
  state_->arrived.notify_all();
  state_->complete.notify_all();
}

int64_t RowFeed::ready() const {
  const std::lock_guard lock(state_->mutex);
  return state_->abandoned ? -1 : state_->ready;
}

int64_t RowFeed::waitFor(int64_t y) {
  const int64_t rows = height_ - y;
  std::unique_lock lock(state_->mutex);
  // Waiting for the whole bitmap must not wake with every batch of rows: such
  // waiters would take the processor from the filler each time.
  std::condition_variable& signal = rows >= height_ ? state_->complete : state_->arrived;
  signal.wait(lock, [&] { return state_->abandoned || state_->ready >= rows; });
  return state_->abandoned ? -1 : state_->ready;
}

}  // namespace tracelib
