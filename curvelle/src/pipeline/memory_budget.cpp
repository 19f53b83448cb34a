#include "memory_budget.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "messages.h"
#include "platform/system.h"
#include "tasks.h"

namespace curvelle {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

uint64_t saturatingMul(uint64_t a, uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; }
uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > kMax - b ? kMax : a + b; }

uint64_t mebibytesRoundedUp(uint64_t bytes) { return bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0); }

// Costs of today's trace records (measured on one-pixel stripes): a boundary
// step keeps its point, longest-straight index and prefix sums (64 bytes)
// plus its share of polygon and curve records and of the document; every
// path adds its node and record headers.
constexpr uint64_t kBytesPerBoundaryStep = 96;
constexpr uint64_t kBytesPerPath = 512;

}  // namespace

std::optional<uint64_t> parseByteSize(std::string_view text) {
  size_t i = 0;
  uint64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++i;
  }
  if (i == 0) return std::nullopt;
  std::string_view suffix = text.substr(i);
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
    if (suffix == "iB" || suffix == "B") suffix = {};
    if (!suffix.empty()) return std::nullopt;
  }
  if (value == 0 || value > kMax / unit) return std::nullopt;
  return value * unit;
}

uint64_t byteSizeFromEnvironment(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  return parseByteSize(text).value_or(fallback);
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept
    : budget_(other.budget_), bytes_(other.bytes_) {
  other.budget_ = nullptr;
  other.bytes_ = 0;
}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
  if (this != &other) {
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
  if (budget_ != nullptr && bytes_ > 0) budget_->giveBack(bytes_, true);
  bytes_ = 0;
}

tracelib::Status MemoryReservation::resize(uint64_t bytes) {
  if (budget_ == nullptr) return std::nullopt;  // not drawn from a budget
  if (bytes <= bytes_) {
    if (bytes < bytes_) budget_->giveBack(bytes_ - bytes, bytes == 0);
    bytes_ = bytes;
    return std::nullopt;
  }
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
  if (total > limit_) return outOfMemoryError(total, limit_);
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
    ++holders_;
  }
  used_ += more;
  return std::nullopt;
}

void MemoryBudget::giveBack(uint64_t bytes, bool lastOfHolder) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    used_ -= std::min(used_, bytes);
    if (lastOfHolder) --holders_;
  }
  room_.notify_all();
}

MemoryBudget& runMemoryBudget() {
  static MemoryBudget budget([] {
    const uint64_t physical = platform::physicalMemoryBytes();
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
  const uint64_t words = saturatingMul((width + 63) / 64, height);
  return saturatingMul(std::max<uint64_t>(words, 1), sizeof(tracelib::Word));
}

uint64_t imageBytes(tracelib::PixelFormat format, uint64_t width, uint64_t height) {
  return saturatingMul(saturatingMul(width, height),
                       static_cast<uint64_t>(tracelib::bytesPerPixel(format)));
}

uint64_t traceBytesAtMost(uint64_t width, uint64_t height) {
  // Every unit edge a step; every path at least four steps.
  const uint64_t steps =
      saturatingAdd(saturatingMul(saturatingMul(width, height), 2), saturatingAdd(width, height));
  return saturatingAdd(bitmapBytes(width, height),
                       saturatingAdd(saturatingMul(steps, kBytesPerBoundaryStep),
                                     saturatingMul(steps / 4, kBytesPerPath)));
}

namespace {

// Unit edges between a set and an unset pixel, and path corners, of rows
// [y0, y1): see traceBytes.
[[gnu::always_inline]] inline std::array<uint64_t, 2> countBoundariesIn(
    const tracelib::Bitmap& bitmap, int64_t y0, int64_t y1) {
  using tracelib::Word;
  const int64_t dy = bitmap.Dy;
  const Word lastMask = bitmap.W % 64 == 0 ? ~Word{0} : ~Word{0} << (64 - bitmap.W % 64);
  uint64_t steps = 0;
  uint64_t corners = 0;
  for (int64_t y = y0; y < y1; ++y) {
    const Word* row = bitmap.Map.data() + y * dy;
    const Word* below = y > 0 ? row - dy : nullptr;
    Word previous = 0;
    for (int64_t x = 0; x < dy; ++x) {
      const Word mask = x == dy - 1 ? lastMask : ~Word{0};
      const Word w = row[x] & mask;
      const Word left = w >> 1 | previous << 63;
      const Word under = below == nullptr ? 0 : below[x] & mask;
      steps += static_cast<uint64_t>(std::popcount(w ^ left));
      steps += static_cast<uint64_t>(std::popcount(w ^ under));
      if (y == bitmap.H - 1) steps += static_cast<uint64_t>(std::popcount(w));
      corners += static_cast<uint64_t>(std::popcount(w & ~left & ~under));
      corners += static_cast<uint64_t>(std::popcount(~w & left & under & mask));
      previous = w;
    }
    steps += previous & 1;
  }
  return {steps, corners};
}

// With the processor's own popcount where it has one: the default build
// targets every x86-64 processor, and the library call costs several times more.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("popcnt")]] std::array<uint64_t, 2> countBoundariesPopcnt(
    const tracelib::Bitmap& bitmap, int64_t y0, int64_t y1) {
  return countBoundariesIn(bitmap, y0, y1);
}
#endif

std::array<uint64_t, 2> countBoundaries(const tracelib::Bitmap& bitmap, int64_t y0, int64_t y1) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool popcnt = __builtin_cpu_supports("popcnt");
  if (popcnt) return countBoundariesPopcnt(bitmap, y0, y1);
#endif
  return countBoundariesIn(bitmap, y0, y1);
}

}  // namespace

uint64_t traceBytes(const tracelib::Bitmap& bitmap) {
  // Unit edges between a set and an unset pixel (outside counts as unset):
  // every one is a step of exactly one path. Every path has one corner where
  // its pixels have no neighbour of the same kind to the left and below (a set
  // pixel of an outline, an unset one of a hole), so corners bound the paths.
  // Bands of rows are counted in parallel: on large bitmaps this pass would
  // otherwise hold up the start of tracing.
  constexpr int64_t kBandRows = 256;
  const int64_t bands = (bitmap.H + kBandRows - 1) / kBandRows;
  std::vector<std::array<uint64_t, 2>> counts(static_cast<size_t>(bands));
  parallelFor(bands, [&](int64_t band) {
    counts[static_cast<size_t>(band)] =
        countBoundaries(bitmap, band * kBandRows, std::min(bitmap.H, (band + 1) * kBandRows));
  });
  uint64_t steps = 0;
  uint64_t corners = 0;
  for (const auto& [s, c] : counts) {
    steps += s;
    corners += c;
  }
  return saturatingAdd(bitmapBytes(static_cast<uint64_t>(bitmap.W), static_cast<uint64_t>(bitmap.H)),
                       saturatingAdd(saturatingMul(steps, kBytesPerBoundaryStep),
                                     saturatingMul(corners, kBytesPerPath)));
}

}  // namespace curvelle
