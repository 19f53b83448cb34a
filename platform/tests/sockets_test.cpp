// Waiting on many sockets with a wake-up, and moving bytes without blocking.
#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_helpers.h"

namespace {

using namespace std::chrono_literals;
using platform::SocketHandle;

std::string receiveAll(SocketHandle socket, std::size_t want) {
  std::string got;
  char buffer[64];
  while (got.size() < want && platform::waitForSocket(socket, false, 5s)) {
    long long n = platform::receiveSome(socket, buffer, sizeof(buffer));
    if (n <= 0 && n != platform::socketTryAgain) break;
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(SocketWaiter, ReportsReadableSocketsWakesAndTimesOut) {
  platform::SocketWaiter waiter;
  auto [a, peerA] = platform::test::connectedPair();
  auto [b, peerB] = platform::test::connectedPair();
  platform::prepareConnection(a);
  platform::prepareConnection(b);
  char byte = 0;
  // Nothing has come: a non-blocking receive says so, the wait times out.
  EXPECT_EQ(platform::receiveSome(a, &byte, 1), platform::socketTryAgain);
  EXPECT_TRUE(waiter.wait({a, b}, 50ms).empty());
  // Bytes on the second connection name it alone.
  ASSERT_EQ(platform::sendSome(peerB, "hi", 2), 2);
  EXPECT_EQ(waiter.wait({a, b}, 5s), std::vector<std::size_t>{1});
  EXPECT_EQ(receiveAll(b, 2), "hi");
  // A wake from another thread ends a long wait; one made before ends the next.
  std::thread waker([&waiter] {
    std::this_thread::sleep_for(50ms);
    waiter.wake();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(waiter.wait({a, b}, 60s).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  waker.join();
  waiter.wake();
  EXPECT_TRUE(waiter.wait({a, b}, 60s).empty());
  // A peer that closes makes its socket ready, and the receive then ends.
  platform::closeSocket(peerA);
  EXPECT_EQ(waiter.wait({a, b}, 5s), std::vector<std::size_t>{0});
  EXPECT_EQ(platform::receiveSome(a, &byte, 1), 0);
  platform::closeSocket(a);
  platform::closeSocket(b);
  platform::closeSocket(peerB);
}

TEST(Sockets, AddressesOfBothEndsAndWritableWait) {
  platform::SocketWaiter waiter;  // the system's socket layer stays up meanwhile
  auto [accepted, client] = platform::test::connectedPair();
  std::string ownIp, peerIp;
  int ownPort = 0, peerPort = 0;
  ASSERT_TRUE(platform::socketAddress(accepted, false, ownIp, ownPort));
  ASSERT_TRUE(platform::socketAddress(client, true, peerIp, peerPort));
  EXPECT_EQ(ownIp, "127.0.0.1");
  EXPECT_EQ(peerIp, "127.0.0.1");
  EXPECT_EQ(ownPort, peerPort);
  EXPECT_TRUE(platform::waitForSocket(accepted, true, 5s));
  platform::closeSocket(accepted);
  // Sending to a closed peer fails without a signal ending the process.
  platform::prepareConnection(client);
  long long last = 0;
  for (int i = 0; i < 100 && last != platform::socketFailed; ++i) {
    std::this_thread::sleep_for(10ms);
    last = platform::sendSome(client, "x", 1);
  }
  EXPECT_EQ(last, platform::socketFailed);
  platform::closeSocket(client);
}

}  // namespace
