/*
 * Checks the byte-size parser and the shared memory budget. Sizes are read as mebibytes by default
 * or with a K, M, G or T suffix. A single reservation over the whole limit is refused at once and
 * leaves nothing in use. Reservations that fit the limit only after another holder shrinks or is
 * released wait for that.
 */
#include "memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace curvelle {
namespace {

// A bare number means mebibytes, so "512" gives 512 << 20; "20000000T" is refused because it
// exceeds 64 bits.
TEST(ByteSize, ReadsMebibytesOrASuffixAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<uint64_t> bytes;
  };
  const Case cases[] = {
      {"512", uint64_t{512} << 20}, {"64M", uint64_t{64} << 20}, {"2G", uint64_t{2} << 30},
      {"2GiB", uint64_t{2} << 30},  {"1t", uint64_t{1} << 40},   {"1536K", uint64_t{1536} << 10},
      {"0", std::nullopt},          {"", std::nullopt},          {"-5", std::nullopt},
      {"12X", std::nullopt},        {"1GG", std::nullopt},       {"99999999999999999999", std::nullopt},
      {"20000000T", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseByteSize(c.text), c.bytes) << c.text;
  }
}

TEST(MemoryBudget, RefusesANeedBeyondTheWholeLimitAtOnce) {
  MemoryBudget budget(100 * kMiB);
  auto r = budget.reserve(150 * kMiB + 1);
  ASSERT_FALSE(r);
  // 150 MiB plus one byte is reported as 151 MiB, so the figure is rounded up.
  EXPECT_EQ(r.error().text(),
            "out of memory: the image needs about 151 MiB, more than the limit of 100 MiB");
  EXPECT_EQ(budget.inUse(), 0u);
}

TEST(MemoryBudget, AJobWaitsForRoomThatAnotherHolds) {
  MemoryBudget budget(100 * kMiB);
  auto first = budget.reserve(70 * kMiB);
  ASSERT_TRUE(first);
  std::atomic<bool> admitted{false};
  std::thread second([&] {
    auto r = budget.reserve(50 * kMiB);
    admitted = r.ok();
  });
  // 70 + 50 exceeds 100, so after this pause the second request should still be blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(admitted);
  // resize yields a false value on success; shrinking to 40 leaves 60 MiB free, enough for the
  // waiting 50.
  ASSERT_FALSE(first.value().resize(40 * kMiB));  // shrinking makes room at once
  second.join();
  EXPECT_TRUE(admitted);
  EXPECT_EQ(budget.inUse(), 40 * kMiB);  // the second reservation ended with its thread
}

TEST(MemoryBudget, HoldersThatAllWaitToGrowDoNotWaitForEver) {
  MemoryBudget budget(100 * kMiB);
  auto a = budget.reserve(50 * kMiB);
  auto b = budget.reserve(50 * kMiB);
  ASSERT_TRUE(a && b);
  // Whichever asks last finds every holder waiting and goes ahead; the other
  // goes on once that one has finished and given its share back.
  std::atomic<int> grown{0};
  std::thread growA([&] {
    EXPECT_FALSE(a.value().resize(80 * kMiB));
    grown |= 1;
  });
  std::thread growB([&] {
    EXPECT_FALSE(b.value().resize(80 * kMiB));
    grown |= 2;
  });
  while (grown == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  (grown & 1 ? a : b).value() = MemoryReservation();
  growA.join();
  growB.join();
  // The reservation that grew first was replaced by an empty one, so only the other holder's 80
  // MiB remains.
  EXPECT_EQ(budget.inUse(), 80 * kMiB);
}

}  // namespace
}  // namespace curvelle
