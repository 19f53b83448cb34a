#include "platform/browser.h"

#include <windows.h>

#include <string>

namespace platform {

std::optional<std::string> openBrowser(const std::string& url) {
  // cmd /c start "" URL: the empty argument is the window title start expects.
  std::wstring wideUrl(url.begin(), url.end());  // the page URL is ASCII
  std::wstring commandLine = L"cmd /c start \"\" " + wideUrl;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &process)) {
    return "exec: \"cmd\": error " + std::to_string(GetLastError());
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return std::nullopt;
}

}  // namespace platform
