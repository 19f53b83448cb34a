/*
 * Thin POSIX wrappers over socket descriptors, where a SocketHandle is cast straight to an int
 * descriptor. Transfers map failures to socketTryAgain or socketFailed. Single waits use poll.
 * SocketWaiter polls many sockets alongside a self-pipe, so another thread can cut a wait short
 * through wake. prepareConnection makes connections non-blocking, which is why EAGAIN shows up as
 * try-again.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace platform {
namespace {

int fdOf(SocketHandle socket) { return static_cast<int>(socket); }

// A result of 0 passes through unchanged; from recv it means the peer closed.
long long transferResult(ssize_t n) {
  if (n >= 0) return n;
  return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? socketTryAgain : socketFailed;
}

int pollMilliseconds(std::chrono::milliseconds timeout) {
  // Negative timeouts become 0, so poll returns at once, and large ones are capped at 2^30 ms so
  // the int cast cannot overflow. This means poll's -1, an infinite wait, is never produced.
  return static_cast<int>(std::clamp<long long>(timeout.count(), 0, 1 << 30));
}

}  // namespace

long long receiveSome(SocketHandle socket, char* buffer, std::size_t size) {
  return transferResult(::recv(fdOf(socket), buffer, size, 0));
}

long long sendSome(SocketHandle socket, const char* data, std::size_t size) {
  // With MSG_NOSIGNAL, a closed peer makes send fail with EPIPE, reported as socketFailed, instead
  // of raising SIGPIPE.
  return transferResult(::send(fdOf(socket), data, size, MSG_NOSIGNAL));
}

bool waitForSocket(SocketHandle socket, bool writable, std::chrono::milliseconds timeout) {
  pollfd p{fdOf(socket), static_cast<short>(writable ? POLLOUT : POLLIN), 0};
  // poll reports errors and hang-ups even when they were not asked for, so these also count as
  // ready; a timeout or a poll failure gives false.
  return ::poll(&p, 1, pollMilliseconds(timeout)) > 0;
}

void prepareConnection(SocketHandle socket) {
  int yes = 1;
  ::setsockopt(fdOf(socket), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
  ::fcntl(fdOf(socket), F_SETFL, ::fcntl(fdOf(socket), F_GETFL) | O_NONBLOCK);
}

void closeSocket(SocketHandle socket) {
  ::shutdown(fdOf(socket), SHUT_RDWR);
  ::close(fdOf(socket));
}

bool socketAddress(SocketHandle socket, bool peer, std::string& ip, int& port) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  int rc = peer ? ::getpeername(fdOf(socket), address, &length)
                : ::getsockname(fdOf(socket), address, &length);
  // Only IPv4 is rendered; any other family returns false and leaves ip and port untouched.
  if (rc != 0 || storage.ss_family != AF_INET) return false;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
  ip = text;
  port = ntohs(in->sin_port);
  return true;
}

void claimAddressAlone(SocketHandle listening) {
  // Without SO_REUSEPORT a second server fails to bind; SO_REUSEADDR only lets
  // a restarted one bind past connections still closing.
  int yes = 1;
  ::setsockopt(fdOf(listening), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

void listenWithLongBacklog(SocketHandle listening) { ::listen(fdOf(listening), SOMAXCONN); }

std::string lastSocketError(bool& addressInUse) {
  // Must run straight after the failing socket call, before anything else can overwrite errno.
  int code = errno;
  addressInUse = code == EADDRINUSE;
  return code != 0 ? std::error_code(code, std::generic_category()).message() : "cannot bind";
}

SocketWaiter::SocketWaiter() {
  int fds[2];
  // The non-blocking ends mean wake never blocks on a full pipe and the drain in wait stops once
  // the pipe is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
  }
}

SocketWaiter::~SocketWaiter() {
  if (wakeRead_ >= 0) ::close(static_cast<int>(wakeRead_));
  if (wakeWrite_ >= 0) ::close(static_cast<int>(wakeWrite_));
}

void SocketWaiter::wake() {
  char byte = 1;
  // A failed write is ignored: a full pipe already wakes any poller.
  [[maybe_unused]] ssize_t n = ::write(static_cast<int>(wakeWrite_), &byte, 1);
}

std::vector<std::size_t> SocketWaiter::wait(const std::vector<SocketHandle>& sockets,
                                            std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  fds.reserve(sockets.size() + 1);
  // Slot 0 is the wake pipe, so socket i sits at fds[i + 1] and is reported as index i.
  fds.push_back(pollfd{static_cast<int>(wakeRead_), POLLIN, 0});
  for (SocketHandle s : sockets) fds.push_back(pollfd{fdOf(s), POLLIN, 0});
  std::vector<std::size_t> ready;
  int n = ::poll(fds.data(), fds.size(), pollMilliseconds(timeout));
  // A timeout or a poll error gives an empty list, the same as a wake with no socket ready.
  if (n <= 0) return ready;
  char drain[256];
  // The pipe is emptied every time, so one wake interrupts only one wait and the next poll does
  // not return at once.
  while (::read(static_cast<int>(wakeRead_), drain, sizeof(drain)) > 0) {
  }
  for (std::size_t i = 1; i < fds.size(); ++i) {
    if (fds[i].revents != 0) ready.push_back(i - 1);
  }
  return ready;
}

}  // namespace platform
