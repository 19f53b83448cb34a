// Reads dropdeck.exe's window from outside, as an accessibility tool would,
// for the window test under Wine: prints the two label lines and the bar.
//   heading <text>
//   detail <text>
//   bar <normal|error|paused> <position> <marquee|still>
// Exit status 1 when there is no dropdeck window.
#include <windows.h>
// (windows.h first: the header below needs it.)
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/utf16.h"

namespace {

std::wstring classOf(HWND h) {
  wchar_t name[64] = {};
  GetClassNameW(h, name, 64);
  return name;
}

std::string textOf(HWND h) {
  const auto length = static_cast<int>(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  SendMessageW(h, WM_GETTEXT, static_cast<WPARAM>(length + 1),
               reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return platform::narrow(text);
}

BOOL CALLBACK collect(HWND child, LPARAM into) {
  reinterpret_cast<std::vector<HWND>*>(into)->push_back(child);
  return TRUE;
}

}  // namespace

int main() {
  const HWND window = FindWindowW(L"dropdeck_window", nullptr);
  if (window == nullptr) return 1;
  std::vector<HWND> children;
  EnumChildWindows(window, collect, reinterpret_cast<LPARAM>(&children));
  std::vector<HWND> statics;
  HWND bar = nullptr;
  for (HWND child : children) {
    const std::wstring name = classOf(child);
    if (_wcsicmp(name.c_str(), L"Static") == 0) statics.push_back(child);
    if (_wcsicmp(name.c_str(), PROGRESS_CLASSW) == 0) bar = child;
  }
  if (statics.size() != 2 || bar == nullptr) return 1;
  const LRESULT state = SendMessageW(bar, PBM_GETSTATE, 0, 0);
  const LRESULT position = SendMessageW(bar, PBM_GETPOS, 0, 0);
  const bool marquee = (GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE) != 0;
  const char* stateName = state == PBST_ERROR    ? "error"
                          : state == PBST_PAUSED ? "paused"
                                                 : "normal";
  const std::string report = "heading " + textOf(statics[0]) + "\ndetail " + textOf(statics[1]) +
                             "\nbar " + stateName + " " + std::to_string(position) + " " +
                             (marquee ? "marquee" : "still") + "\n";
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}
