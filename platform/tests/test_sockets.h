// A connected pair of loopback TCP sockets for the socket tests.
#pragma once

#include <utility>

#include "platform/sockets.h"

namespace platform::test {

// {accepted side, connecting side}, both ready for prepareConnection.
std::pair<SocketHandle, SocketHandle> connectedPair();

}  // namespace platform::test
