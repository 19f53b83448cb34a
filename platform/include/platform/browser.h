// Opening a URL in the system's default browser.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Starts the system's opener for url without waiting for it; the error text when
// it cannot be started.
std::optional<std::string> openBrowser(const std::string& url);

}  // namespace platform
