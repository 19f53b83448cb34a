// Test fixtures made by the build machine's tools (ImageMagick's convert),
// also from the Windows test programs, which run under Wine on that machine.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace curvelle::testing {

// A new, empty directory under the temporary directory.
inline std::filesystem::path makeUniqueDirectory(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path dir =
        fs::temp_directory_path() / (prefix + std::to_string(random() % 1000000000));
    if (fs::create_directory(dir)) return dir;
  }
  throw std::runtime_error("cannot create a temporary directory");
}

#ifdef _WIN32
// Wine's own call for the host path of a Windows path; absent on Windows.
inline std::string hostPath(const std::filesystem::path& path) {
  using Fn = char*(__cdecl*)(const wchar_t*);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
  if (fn == nullptr) throw std::runtime_error("host tools need Wine");
  char* unix = fn(path.wstring().c_str());
  if (unix == nullptr) throw std::runtime_error("no host path for " + path.string());
  std::string out(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}
#endif

// Runs `command` with the host's shell in `dir`; returns its exit status.
// Neither argument may hold a single quote.
inline int runHostShell(const std::filesystem::path& dir, const std::string& command) {
#ifdef _WIN32
  // Wine starts host programs without a process to wait for: the shell
  // leaves its exit status in a file, which is awaited instead.
  const std::filesystem::path done = dir / ".host-shell-status";
  std::error_code ec;
  std::filesystem::remove(done, ec);
  const std::string line = "/bin/sh -c \"cd '" + hostPath(dir) + "' && { " + command +
                           "; } ; echo $? > .host-shell-status.tmp && mv .host-shell-status.tmp "
                           ".host-shell-status\"";
  std::wstring wline(line.begin(), line.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, wline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    return -1;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  for (int waited = 0; waited < 120000 && !std::filesystem::exists(done, ec); waited += 5) {
    Sleep(5);
  }
  std::ifstream in(done);
  int status = -1;
  in >> status;
  in.close();
  std::filesystem::remove(done, ec);
  return status;
#else
  const std::string line = "cd '" + dir.string() + "' && " + command;
  return std::system(line.c_str());
#endif
}

}  // namespace curvelle::testing
