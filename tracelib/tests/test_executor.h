// A plain-thread stand-in for a caller's scheduler in tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "tracelib/parallel.h"

namespace tracelib::testing {

// Runs every index on a few threads of its own.
inline ParallelFor threadExecutor(int threads) {
  return [threads](int64_t n, const std::function<void(int64_t)>& body) {
    std::atomic<int64_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (int64_t i = next++; i < n; i = next++) body(i);
      });
    }
    for (std::thread& t : pool) t.join();
  };
}

}  // namespace tracelib::testing
