// The first error offered by any of several concurrent tasks; later ones are
// dropped, so a run reports what went wrong first.
#pragma once

#include <mutex>
#include <utility>

#include "tracelib/error.h"

namespace curvelle {

class FirstError {
 public:
  void offer(tracelib::Status status) {
    if (!status) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!first_) first_ = std::move(status);
  }
  tracelib::Status take() { return std::move(first_); }

 private:
  std::mutex mutex_;
  tracelib::Status first_;
};

}  // namespace curvelle
