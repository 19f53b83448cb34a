/*
 * Windows form of the test helpers. It builds the same loopback pair as on POSIX with Winsock. It
 * also reports a missing memory cap when the process runs under Wine, where a job's memory limit
 * is not enforced.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "test_helpers.h"

namespace platform::test {

std::pair<SocketHandle, SocketHandle> connectedPair() {
  WSADATA data;
  // Socket calls fail until Winsock is started in the process, so it is started here with version
  // 2.2 requested before the first socket is made.
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET listening = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
  ::listen(listening, 1);
  SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  SOCKET accepted = ::accept(listening, nullptr, nullptr);
  ::closesocket(listening);
  return {static_cast<SocketHandle>(accepted), static_cast<SocketHandle>(client)};
}

std::optional<std::string> memoryCapMissing() {
  // Wine's ntdll exports wine_get_version and Windows' own does not. ntdll is loaded in every
  // Windows process, so GetModuleHandleW finds it without loading anything.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr)
    return "Wine does not enforce a job's memory limit";
  return std::nullopt;
}

}  // namespace platform::test
