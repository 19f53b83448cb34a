// Sockets of a local server: waiting on many connections at once with a way to
// interrupt the wait, and moving bytes without blocking.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A socket of the system (a descriptor on POSIX, a SOCKET on Windows).
using SocketHandle = std::intptr_t;

// What receiveSome and sendSome give besides a count of bytes.
inline constexpr long long socketTryAgain = -1;  // nothing now: wait and try again
inline constexpr long long socketFailed = -2;

// Bytes received (0: the peer closed its side), or one of the values above.
long long receiveSome(SocketHandle socket, char* buffer, std::size_t size);
// Bytes sent, or one of the values above; a closed peer never raises a signal.
long long sendSome(SocketHandle socket, const char* data, std::size_t size);

// Waits up to timeout for the socket to be readable (or writable); true when it
// is, or when it failed or was closed (the next call then says so).
bool waitForSocket(SocketHandle socket, bool writable, std::chrono::milliseconds timeout);

// An accepted connection made non-blocking, with small answers sent at once.
void prepareConnection(SocketHandle socket);
// Ends the connection both ways and releases the socket.
void closeSocket(SocketHandle socket);

// The IPv4 address and port of the socket's own end or its peer's; false when unknown.
bool socketAddress(SocketHandle socket, bool peer, std::string& ip, int& port);

// A listening socket's address taken for this process alone: a second server
// on the same port fails to bind instead of sharing or taking it over.
void claimAddressAlone(SocketHandle listening);
// Listens again with the system's largest backlog.
void listenWithLongBacklog(SocketHandle listening);
// The last failed socket call's reason, and whether the address was in use.
std::string lastSocketError(bool& addressInUse);

// Waits on many sockets until one is readable, another thread calls wake(),
// or the time is up.
class SocketWaiter {
 public:
  SocketWaiter();
  ~SocketWaiter();
  SocketWaiter(const SocketWaiter&) = delete;
  SocketWaiter& operator=(const SocketWaiter&) = delete;

  // Safe from any thread; a wake before the wait ends the next wait at once.
  void wake();

  // The positions in sockets of those readable, closed or failed; empty when
  // woken or timed out.
  std::vector<std::size_t> wait(const std::vector<SocketHandle>& sockets,
                                std::chrono::milliseconds timeout);

 private:
  std::intptr_t wakeRead_ = -1;
  std::intptr_t wakeWrite_ = -1;
};

}  // namespace platform
