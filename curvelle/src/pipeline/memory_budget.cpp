/*
 * Keeps one run-wide byte budget that jobs reserve from before large allocations, together with
 * parsing of size settings and the size estimates jobs reserve. MemoryBudget guards its used bytes
 * and its count of holding reservations with one mutex. MemoryReservation is the move-only handle
 * that grows through acquire, shrinks through giveBack and returns everything when destroyed.
 * TraceCharge sits between the tracer's ReserveMemory hook and a grow function: it buys budget in
 * steps and serves smaller charges from the credit left over.
 */
#include "memory_budget.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <string>

#include "messages.h"
#include "platform/system.h"

namespace curvelle {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Both saturate at the top of uint64_t instead of wrapping, so an oversized estimate still exceeds
// any limit.
uint64_t saturatingMul(uint64_t a, uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; }
uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > kMax - b ? kMax : a + b; }

// The least a trace's share grows by at a time: the budget is asked rarely,
// and what a small trace (a colour layer, say) leaves unused stays small.
constexpr uint64_t kChargeStep = uint64_t{64} << 10;

// 3 MiB plus one byte gives 4; exactly 3 MiB gives 3.
uint64_t mebibytesRoundedUp(uint64_t bytes) { return bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0); }

}  // namespace

std::optional<uint64_t> parseByteSize(std::string_view text) {
  size_t i = 0;
  uint64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // value * 10 + digit fits only when value <= (kMax - digit) / 10, so the test comes before the
    // multiplication.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++i;
  }
  if (i == 0) return std::nullopt;
  std::string_view suffix = text.substr(i);
  // A bare number is in MiB: "512" gives 536870912.
  uint64_t unit = kMiB;
  if (!suffix.empty()) {
    switch (suffix.front()) {
      case 'K': case 'k': unit = uint64_t{1} << 10; break;
      case 'M': case 'm': unit = uint64_t{1} << 20; break;
      case 'G': case 'g': unit = uint64_t{1} << 30; break;
      case 'T': case 't': unit = uint64_t{1} << 40; break;
      default: return std::nullopt;
    }
    suffix.remove_prefix(1);
    // "2G", "2GB" and "2GiB" all parse; "2Gi" and "2 G" do not.
    if (suffix == "iB" || suffix == "B") suffix = {};
    if (!suffix.empty()) return std::nullopt;
  }
  // Zero is refused, and so is a value that would overflow once multiplied by its unit.
  if (value == 0 || value > kMax / unit) return std::nullopt;
  return value * unit;
}

uint64_t byteSizeFromEnvironment(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  // Malformed text falls back silently, the same as an unset variable.
  return parseByteSize(text).value_or(fallback);
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept
    : budget_(other.budget_), bytes_(other.bytes_) {
  // A null budget makes the moved-from reservation's destructor give nothing back.
  other.budget_ = nullptr;
  other.bytes_ = 0;
}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
  if (this != &other) {
    // This reservation's own bytes go back before it takes over the other's.
    release();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.budget_ = nullptr;
    other.bytes_ = 0;
  }
  return *this;
}

MemoryReservation::~MemoryReservation() { release(); }

void MemoryReservation::release() {
  // lastOfHolder is true, so the budget's holder count drops with the bytes.
  if (budget_ != nullptr && bytes_ > 0) budget_->giveBack(bytes_, true);
  bytes_ = 0;
}

tracelib::Status MemoryReservation::resize(uint64_t bytes) {
  // A default-constructed reservation grows freely, acquiring nothing.
  if (budget_ == nullptr) return std::nullopt;  // not drawn from a budget
  if (bytes <= bytes_) {
    // Only shrinking to zero counts as the holder leaving; a smaller non-zero share stays a
    // holder.
    if (bytes < bytes_) budget_->giveBack(bytes_ - bytes, bytes == 0);
    bytes_ = bytes;
    return std::nullopt;
  }
  // Passing the current share as held lets the budget treat this job as a holder that waits.
  if (tracelib::Status err = budget_->acquire(bytes_, bytes - bytes_)) return err;
  bytes_ = bytes;
  return std::nullopt;
}

uint64_t MemoryBudget::inUse() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return used_;
}

tracelib::Result<MemoryReservation> MemoryBudget::reserve(uint64_t bytes) {
  if (tracelib::Status err = acquire(0, bytes)) return *err;
  return MemoryReservation(this, bytes);
}

tracelib::Status MemoryBudget::acquire(uint64_t held, uint64_t more) {
  const uint64_t total = saturatingAdd(held, more);
  // Checked before waiting, against the whole limit: holding 3 GiB and asking 2 GiB more under a 4
  // GiB limit fails at once, since no release by others could make room.
  if (total > limit_) return outOfMemoryError(total, limit_);
  // A zero-byte request registers no holder, which matches release giving nothing back for zero
  // bytes.
  if (more == 0) return std::nullopt;
  std::unique_lock<std::mutex> lock(mutex_);
  if (held > 0) ++waitingHolders_;
  // A job that already holds a share waits too, but when every holder waits
  // none can give anything back: then the growing job goes ahead rather than
  // all of them waiting for ever.
  room_.wait(lock, [&] {
    return used_ + more <= limit_ || (held > 0 && waitingHolders_ == holders_);
  });
  if (held > 0) {
    --waitingHolders_;
  } else {
    // A new reservation counts as a holder only once its bytes are granted.
    ++holders_;
  }
  used_ += more;
  return std::nullopt;
}

void MemoryBudget::giveBack(uint64_t bytes, bool lastOfHolder) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The min keeps used_ from wrapping below zero.
    used_ -= std::min(used_, bytes);
    if (lastOfHolder) --holders_;
  }
  // Every waiter is woken, because each checks its own need against the new room.
  room_.notify_all();
}

MemoryBudget& runMemoryBudget() {
  static MemoryBudget budget([] {
    const uint64_t physical = platform::physicalMemoryBytes();
    // With the physical size unknown (0) the default is 4 GiB; a 16 GiB machine gets 8 GiB.
    const uint64_t fallback = physical > 0 ? physical / 2 : uint64_t{4} << 30;
    return byteSizeFromEnvironment("CURVELLE_MEMORY_LIMIT", fallback);
  }());
  return budget;
}

tracelib::Error outOfMemoryError(uint64_t neededBytes, uint64_t limitBytes) {
  return tracelib::Error(
      getPrinter().format("out of memory: the image needs about %v MiB, more than the limit of %v MiB",
                          {std::to_string(mebibytesRoundedUp(neededBytes)),
                           std::to_string(limitBytes / kMiB)}));
}

uint64_t bitmapBytes(uint64_t width, uint64_t height) {
  // One word per 64 pixels of a row, rounded up: width 100 and height 10 give 2 * 10 = 20 words;
  // an empty bitmap still counts one word.
  const uint64_t words = saturatingMul((width + 63) / 64, height);
  return saturatingMul(std::max<uint64_t>(words, 1), sizeof(tracelib::Word));
}

uint64_t imageBytes(tracelib::PixelFormat format, uint64_t width, uint64_t height) {
  return saturatingMul(saturatingMul(width, height),
                       static_cast<uint64_t>(tracelib::bytesPerPixel(format)));
}

uint64_t traceBytes(uint64_t width, uint64_t height) { return bitmapBytes(width, height); }

uint64_t documentBytes(const tracelib::PathList& paths, std::string_view format) {
  // Measured on documents of a million segments, with the copies the
  // writers make of them.
  const uint64_t perSegment = format == "dxf" ? 240 : format == "pdf" ? 96 : 40;
  uint64_t segments = 0;
  for (const tracelib::Path* p = paths.first(); p != nullptr; p = p->Next) {
    // Negative curve counts count as zero.
    segments += static_cast<uint64_t>(std::max<int64_t>(p->Curve.N, 0));
  }
  return saturatingMul(segments, perSegment);
}

tracelib::Config TraceCharge::attachTo(tracelib::Config config) {
  // The hook captures this, which is why the charge must outlive the trace.
  config.ReserveMemory = [this](uint64_t bytes) { take(bytes); };
  return config;
}

uint64_t TraceCharge::charged() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return charged_;
}

tracelib::Status TraceCharge::refusal() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return refusal_;
}

void TraceCharge::take(uint64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Small charges are served from credit already bought, without locking the budget.
  if (bytes <= credit_) {
    credit_ -= bytes;
    return;
  }
  // After one refusal every later charge is refused too: the trace is ending.
  if (!refusal_) {
    // With 10 KiB of credit, a 20 KiB charge buys max(10 KiB, 64 KiB) = 64 KiB and leaves 10 + 64
    // - 20 = 54 KiB of credit.
    const uint64_t more = std::max(bytes - credit_, kChargeStep);
    // grow_ runs under mutex_, so other charges on this trace wait while it waits for room.
    refusal_ = grow_(more);
    if (!refusal_) {
      charged_ = saturatingAdd(charged_, more);
      credit_ = credit_ + more - bytes;
      return;
    }
  }
  // The tracer's allocation fails with bad_alloc, while refusal_ keeps the budget's reason for
  // refusal().
  throw std::bad_alloc();
}

}  // namespace curvelle
