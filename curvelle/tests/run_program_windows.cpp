// Running curvelle.exe for the command tests on Windows (under Wine here).
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host_shell.h"
#include "platform/utf16.h"
#include "run_program.h"

namespace curvelle::testing {
namespace fs = std::filesystem;

// Each scratch directory gets a fresh unique name under the given prefix.
ScratchDir::ScratchDir() : path_(makeUniqueDirectory("curvelle-test-")) {}

namespace {

using platform::widen;

// One argument as the child's command-line parser reads it back.
std::wstring quoted(const std::wstring& arg) {
  // Backslashes only matter before a quote or the closing quote, so they are doubled there and a
  // quote gets one more. Example: a b\"c becomes "a b\\\"c"; an empty argument becomes "".
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The child only receives handles marked inheritable, since CreateProcessW is told to inherit.
HANDLE inheritable(HANDLE h) {
  SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return h;
}

HANDLE openFile(const fs::path& path, DWORD access, DWORD disposition) {
  // Inheritable attributes hand the handle to the child; the share modes let the file be read back
  // and deleted while open.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(path.wstring().c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string readBack(const fs::path& path) { return readFile(path); }

}  // namespace

Outcome runCurvelle(const ScratchDir& dir, const Invocation& inv) {
  std::wstring line = quoted(widen(CURVELLE_BIN));
  for (const std::string& a : inv.args) line += L" " + quoted(widen(a));

  // The given variables, plus what Windows itself needs to start a program.
  std::wstring env;
  // An environment block is NUL-terminated variables ended by one more NUL.
  for (const std::string& v : inv.env) env += widen(v) + L'\0';
  for (const wchar_t* name :
       {L"SystemRoot", L"SYSTEMROOT", L"PATH", L"TEMP", L"TMP", L"WINEPREFIX"}) {
    wchar_t value[4096];
    const DWORD n = GetEnvironmentVariableW(name, value, 4096);
    // n is 0 when the variable is unset and at least 4096 when it does not fit; both are skipped.
    if (n > 0 && n < 4096) env += std::wstring(name) + L"=" + value + L'\0';
  }
  env += L'\0';

  // Capture files sit beside the scratch directory, so its listing shows only the program's own
  // files; both are removed at the end.
  const fs::path outPath = dir.path() / ".." / (dir.path().filename().string() + ".out");
  const fs::path errPath = dir.path() / ".." / (dir.path().filename().string() + ".err");
  HANDLE out = openFile(outPath, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = openFile(errPath, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE in = nullptr;
  // The default /dev/null and terminal stdin both map to NUL; Closed leaves no input handle.
  if (inv.stdinKind == StdinKind::File && inv.stdinFile != "/dev/null") {
    const fs::path p =
        fs::path(inv.stdinFile).is_absolute() ? fs::path(inv.stdinFile) : dir / inv.stdinFile;
    in = openFile(p, GENERIC_READ, OPEN_EXISTING);
  } else if (inv.stdinKind != StdinKind::Closed) {
    in = openFile("NUL", GENERIC_READ, OPEN_EXISTING);  // a character device, like a console
  }
  HANDLE childOut = out;
  HANDLE pipeRead = nullptr, pipeWrite = nullptr;
  // The read end is closed at once so the child's writes fail. DevFull and Pipe fall back to the
  // capture file.
  if (inv.stdoutKind == StdoutKind::ClosedPipe) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&pipeRead, &pipeWrite, &sa, 0)) throw std::runtime_error("CreatePipe failed");
    CloseHandle(pipeRead);
    childOut = inheritable(pipeWrite);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = childOut;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  const std::wstring cwd = dir.path().wstring();
  // CreateProcessW needs a writable command line; the wide block requires
  // CREATE_UNICODE_ENVIRONMENT.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      env.data(), cwd.c_str(), &startup, &info)) {
    throw std::runtime_error("cannot start " + std::string(CURVELLE_BIN));
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD status = 0;
  Outcome result;
  // Only the exit code is filled in: signal and maxRssKiB keep their defaults, and status is -1 if
  // the query fails.
  result.status = GetExitCodeProcess(info.hProcess, &status) ? static_cast<int>(status) : -1;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  for (HANDLE h : {out, err, in, pipeWrite}) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  result.out = readBack(outPath);
  result.err = readBack(errPath);
  std::error_code ec;
  fs::remove(outPath, ec);
  fs::remove(errPath, ec);
  return result;
}

}  // namespace curvelle::testing
