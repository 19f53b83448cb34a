// The user's default locale from kernel32.dll, looked up by name at run time.
#include <windows.h>

#include "platform/utf16.h"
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
    if (fn(buffer, 85) != 0) result = platform::narrow(buffer);
  }
  FreeLibrary(kernel);
  return result;
}

std::string userLocale() { return getWindowsLocale(); }

}  // namespace curvelle
