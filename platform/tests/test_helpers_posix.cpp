#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "test_helpers.h"

namespace platform::test {

std::pair<SocketHandle, SocketHandle> connectedPair() {
  int listening = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
  ::listen(listening, 1);
  // address now holds the port the system picked. With a backlog of 1, the connect completes in
  // the kernel before accept is called, so one thread does both sides without blocking.
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  int accepted = ::accept(listening, nullptr, nullptr);
  ::close(listening);
  return {accepted, client};
}

std::optional<std::string> memoryCapMissing() {
#if defined(__SANITIZE_ADDRESS__)
  return "the address sanitizer's reservations leave no address-space cap";
#else
  return std::nullopt;
#endif
}

}  // namespace platform::test
