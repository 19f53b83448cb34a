#include "tracelib/trace.h"

namespace tracelib {

void RowFeed::publish(int64_t rows) {
  {
    const std::lock_guard lock(mutex_);
    ready_ = rows;
  }
  arrived_.notify_all();
  if (rows >= height_) complete_.notify_all();
}

void RowFeed::abandon() {
  {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  arrived_.notify_all();
  complete_.notify_all();
}

int64_t RowFeed::ready() const {
  const std::lock_guard lock(mutex_);
  return abandoned_ ? -1 : ready_;
}

int64_t RowFeed::waitFor(int64_t y) {
  const int64_t rows = height_ - y;
  std::unique_lock lock(mutex_);
  // Waiting for the whole bitmap must not wake with every batch of rows: such
  // waiters would take the processor from the filler each time.
  std::condition_variable& signal = rows >= height_ ? complete_ : arrived_;
  signal.wait(lock, [&] { return abandoned_ || ready_ >= rows; });
  return abandoned_ ? -1 : ready_;
}

}  // namespace tracelib
