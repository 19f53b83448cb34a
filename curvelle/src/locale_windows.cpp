// The user's default locale from kernel32.dll, looked up by name at run time.
#include <windows.h>

#include "user_locale.h"

namespace curvelle {

std::string getWindowsLocale() {
  HMODULE kernel = LoadLibraryW(L"kernel32.dll");
  if (kernel == nullptr) return std::string();
  using Fn = int(WINAPI*)(LPWSTR, int);
  // Through void*: FARPROC and the function's real type are unrelated types.
  auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetUserDefaultLocaleName")));
  std::string result;
  if (fn != nullptr) {
    wchar_t buffer[85] = {};
    if (fn(buffer, 85) != 0) {
      const int n = WideCharToMultiByte(CP_UTF8, 0, buffer, -1, nullptr, 0, nullptr, nullptr);
      if (n > 1) {
        result.resize(static_cast<size_t>(n));
        WideCharToMultiByte(CP_UTF8, 0, buffer, -1, result.data(), n, nullptr, nullptr);
        result.resize(static_cast<size_t>(n - 1));
      }
    }
  }
  FreeLibrary(kernel);
  return result;
}

std::string userLocale() { return getWindowsLocale(); }

}  // namespace curvelle
