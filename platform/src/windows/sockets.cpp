/*
 * Wraps Winsock calls behind integer socket handles. Transfers report byte counts or the
 * socketTryAgain and socketFailed markers, and prepared connections are non-blocking with Nagle's
 * delay off. SocketWaiter keeps Winsock started for its lifetime and polls the given sockets for
 * readability together with its own wake-up socket, so a wake() call ends a wait early.
 */
#include "platform/sockets.h"

// winsock2.h before windows.h, which would bring the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <system_error>

namespace platform {
namespace {

SOCKET socketOf(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// A would-block or interrupted call becomes socketTryAgain and any other error socketFailed; zero,
// a receive's orderly close, passes through unchanged.
long long transferResult(int n) {
  if (n >= 0) return n;
  int code = WSAGetLastError();
  return code == WSAEWOULDBLOCK || code == WSAEINTR ? socketTryAgain : socketFailed;
}

// Negative timeouts become 0, a poll without waiting, and huge ones are capped at 2^30 ms, so
// WSAPoll's endless wait is never asked for.
int pollMilliseconds(std::chrono::milliseconds timeout) {
  return static_cast<int>(std::clamp<long long>(timeout.count(), 0, 1 << 30));
}

// Above 2^30 bytes, the returned count falls short of size.
int clampedSize(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, 1 << 30));
}

}  // namespace

long long receiveSome(SocketHandle socket, char* buffer, std::size_t size) {
  return transferResult(::recv(socketOf(socket), buffer, clampedSize(size), 0));
}

long long sendSome(SocketHandle socket, const char* data, std::size_t size) {
  return transferResult(::send(socketOf(socket), data, clampedSize(size), 0));
}

bool waitForSocket(SocketHandle socket, bool writable, std::chrono::milliseconds timeout) {
  WSAPOLLFD p{socketOf(socket), static_cast<SHORT>(writable ? POLLWRNORM : POLLRDNORM), 0};
  // Any reported event counts, including error or hang-up bits; a timeout or poll failure gives
  // false.
  return WSAPoll(&p, 1, pollMilliseconds(timeout)) > 0;
}

void prepareConnection(SocketHandle socket) {
  BOOL yes = TRUE;
  ::setsockopt(socketOf(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes),
               sizeof(yes));
  u_long nonBlocking = 1;
  ::ioctlsocket(socketOf(socket), FIONBIO, &nonBlocking);
}

void closeSocket(SocketHandle socket) {
  ::shutdown(socketOf(socket), SD_BOTH);
  ::closesocket(socketOf(socket));
}

bool socketAddress(SocketHandle socket, bool peer, std::string& ip, int& port) {
  sockaddr_storage storage{};
  int length = sizeof(storage);
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  int rc = peer ? ::getpeername(socketOf(socket), address, &length)
                : ::getsockname(socketOf(socket), address, &length);
  // Only IPv4 addresses are reported; otherwise ip and port are left unchanged and the result is
  // false.
  if (rc != 0 || storage.ss_family != AF_INET) return false;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
  ip = text;
  port = ntohs(in->sin_port);
  return true;
}

void claimAddressAlone(SocketHandle listening) {
  // Windows lets SO_REUSEADDR take over a port another process listens on:
  // exclusive use makes a second server fail instead.
  BOOL yes = TRUE;
  ::setsockopt(socketOf(listening), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&yes), sizeof(yes));
}

void listenWithLongBacklog(SocketHandle listening) { ::listen(socketOf(listening), SOMAXCONN); }

std::string lastSocketError(bool& addressInUse) {
  int code = WSAGetLastError();
  addressInUse = code == WSAEADDRINUSE;
  return code != 0 ? std::system_category().message(code) : "cannot bind";
}

// The wake-up is a datagram socket connected to itself on the loopback
// address: WSAPoll waits on sockets only.
SocketWaiter::SocketWaiter() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  u_long nonBlocking = 1;
  // Port 0 lets the system choose; getsockname reads the chosen port back so connect can target
  // the socket's own address, making its sends arrive as readable data.
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    ::closesocket(s);
    return;
  }
  wakeRead_ = static_cast<std::intptr_t>(s);
  wakeWrite_ = wakeRead_;
}

SocketWaiter::~SocketWaiter() {
  if (wakeRead_ != -1) ::closesocket(socketOf(wakeRead_));
  WSACleanup();
}

void SocketWaiter::wake() {
  char byte = 1;
  ::send(socketOf(wakeWrite_), &byte, 1, 0);
}

std::vector<std::size_t> SocketWaiter::wait(const std::vector<SocketHandle>& sockets,
                                            std::chrono::milliseconds timeout) {
  std::vector<WSAPOLLFD> fds;
  fds.reserve(sockets.size() + 1);
  // The wake socket is entry 0, so indexes shift down by one to match the caller's vector: fds[3]
  // ready yields index 2.
  fds.push_back(WSAPOLLFD{socketOf(wakeRead_), POLLRDNORM, 0});
  for (SocketHandle s : sockets) fds.push_back(WSAPOLLFD{socketOf(s), POLLRDNORM, 0});
  std::vector<std::size_t> ready;
  int n = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), pollMilliseconds(timeout));
  if (n <= 0) return ready;
  char drain[256];
  // Every queued wake byte is drained so later waits block again; being non-blocking, the loop
  // stops once the socket is empty.
  while (::recv(socketOf(wakeRead_), drain, sizeof(drain), 0) > 0) {
  }
  for (std::size_t i = 1; i < fds.size(); ++i) {
    if (fds[i].revents != 0) ready.push_back(i - 1);
  }
  return ready;
}

}  // namespace platform
