// What the tests need of the system beyond the platform layer itself.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/sockets.h"

namespace platform::test {

// {accepted side, connecting side}, both ready for prepareConnection.
std::pair<SocketHandle, SocketHandle> connectedPair();

// Why a child's memory cap is not enforced here (Wine keeps no account of a
// job's memory); nothing where it is.
std::optional<std::string> memoryCapMissing();

}  // namespace platform::test
