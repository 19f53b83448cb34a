/*
 * Builds a string that names a file. If the file can be opened, it uses the volume serial and file
 * index, so two paths to the same file give the same string. Otherwise it falls back to the full
 * path in upper case.
 */
#include "platform/file_identity.h"

#include <windows.h>

#include <string>

#include "platform/utf16.h"

namespace platform {

std::string fileIdentity(const std::string& path) {
  const std::wstring wide = widen(path);
  // Requesting no access and allowing every share mode lets a file held open by others still be
  // queried; backup semantics allows folders too.
  const HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL known = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (known) {
      return "file " + std::to_string(info.dwVolumeSerialNumber) + ":" +
             std::to_string(info.nFileIndexHigh) + ":" + std::to_string(info.nFileIndexLow);
    }
  }
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return "path " + path;
  std::wstring full(size, L'\0');
  const DWORD n = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  // If n is not below size, the second call did not fit the buffer, so the path as given is used
  // instead.
  if (n == 0 || n >= size) return "path " + path;
  full.resize(n);
  // Names differ only in case on the same file.
  CharUpperBuffW(full.data(), n);
  return "path " + narrow(full);
}

}  // namespace platform
