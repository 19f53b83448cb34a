#include "tracelib/trace.h"

namespace tracelib {

void RowFeed::publish(int64_t rows) {
  {
    const std::lock_guard lock(mutex_);
    ready_ = rows;
  }
  arrived_.notify_all();
}

void RowFeed::abandon() {
  {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  arrived_.notify_all();
}

int64_t RowFeed::ready() const {
  const std::lock_guard lock(mutex_);
  return abandoned_ ? -1 : ready_;
}

int64_t RowFeed::waitFor(int64_t y) {
  const int64_t rows = height_ - y;
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [&] { return abandoned_ || ready_ >= rows; });
  return abandoned_ ? -1 : ready_;
}

}  // namespace tracelib
