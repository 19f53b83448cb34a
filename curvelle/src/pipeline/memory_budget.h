// One memory budget per run: every job reserves what its large allocations
// will take before making them; jobs wait for room that others hold, and a
// job that cannot fit even alone fails before allocating anything.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "tracelib/bitmap.h"
#include "tracelib/error.h"
#include "tracelib/image.h"
#include "tracelib/trace.h"

namespace curvelle {

inline constexpr uint64_t kMiB = uint64_t{1} << 20;

// "512" (MiB), or a number with a binary suffix K, M, G or T (an optional
// trailing "iB" or "B" is accepted): the size in bytes; nullopt when malformed
// or zero.
std::optional<uint64_t> parseByteSize(std::string_view text);

// The size named by environment variable `name`, or fallback when it is unset
// or malformed.
uint64_t byteSizeFromEnvironment(const char* name, uint64_t fallback);

class MemoryBudget;

// A share of the budget, returned when the reservation is destroyed.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  MemoryReservation(MemoryReservation&& other) noexcept;
  MemoryReservation& operator=(MemoryReservation&& other) noexcept;
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;
  ~MemoryReservation();

  uint64_t bytes() const { return bytes_; }
  // Holds `bytes` from now on: shrinking returns the rest at once, growing
  // waits for room as MemoryBudget::reserve does.
  tracelib::Status resize(uint64_t bytes);

 private:
  friend class MemoryBudget;
  MemoryReservation(MemoryBudget* budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
  void release();
  MemoryBudget* budget_ = nullptr;
  uint64_t bytes_ = 0;
};

class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t limitBytes) : limit_(limitBytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  uint64_t limit() const { return limit_; }
  uint64_t inUse() const;

  // Waits until `bytes` fit beside the other reservations. More than the
  // whole limit fails at once with the translated "out of memory: the image
  // needs about N MiB, more than the limit of M MiB".
  tracelib::Result<MemoryReservation> reserve(uint64_t bytes);

 private:
  friend class MemoryReservation;
  // Takes `more` bytes for a job that already holds `held`.
  tracelib::Status acquire(uint64_t held, uint64_t more);
  void giveBack(uint64_t bytes, bool lastOfHolder);

  const uint64_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  uint64_t used_ = 0;
  int holders_ = 0;         // reservations holding bytes
  int waitingHolders_ = 0;  // of those, how many wait to grow
};

// The run's budget: CURVELLE_MEMORY_LIMIT, or half the physical memory.
MemoryBudget& runMemoryBudget();

// The translated refusal for a need beyond the limit.
tracelib::Error outOfMemoryError(uint64_t neededBytes, uint64_t limitBytes);

// Size estimates of the large allocations, in bytes.
uint64_t bitmapBytes(uint64_t width, uint64_t height);
uint64_t imageBytes(tracelib::PixelFormat format, uint64_t width, uint64_t height);
// What tracing a bitmap of this size holds besides the bitmap before it finds
// any path: decomposition's working copy. The paths are charged as they are
// found (see TraceCharge).
uint64_t traceBytes(uint64_t width, uint64_t height);

// What rendering the paths in `format` may hold in memory at once: at most
// the whole document (a few dozen bytes a segment in SVG, more in PDF before
// compression and in DXF).
uint64_t documentBytes(const tracelib::PathList& paths, std::string_view format);

// Charges what a trace takes for its paths (their records, outlines, working
// records and curves) to a job's share of the budget while it runs, through
// the tracer's ReserveMemory hook: the share grows in steps of 64 KiB or
// more, so the budget is asked rarely. A refusal ends the trace with "out of
// memory", and refusal() then tells the budget's error.
class TraceCharge {
 public:
  // grow: takes `bytes` more for the job, waiting for room, or refuses.
  explicit TraceCharge(std::function<tracelib::Status(uint64_t bytes)> grow)
      : grow_(std::move(grow)) {}
  // Grows `share` itself.
  explicit TraceCharge(MemoryReservation& share)
      : TraceCharge([&share](uint64_t bytes) { return share.resize(share.bytes() + bytes); }) {}
  TraceCharge(const TraceCharge&) = delete;
  TraceCharge& operator=(const TraceCharge&) = delete;

  // config, charging its trace here; the charge must outlive the trace.
  tracelib::Config attachTo(tracelib::Config config);
  // All the share has grown by.
  uint64_t charged() const;
  // The budget's refusal, when there was one.
  tracelib::Status refusal() const;

 private:
  void take(uint64_t bytes);

  std::function<tracelib::Status(uint64_t)> grow_;
  mutable std::mutex mutex_;
  uint64_t charged_ = 0;
  uint64_t credit_ = 0;  // charged but not yet taken
  tracelib::Status refusal_;
};

}  // namespace curvelle
