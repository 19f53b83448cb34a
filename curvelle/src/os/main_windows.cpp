// The Windows entry point: UTF-16 command line to UTF-8, binary standard
// streams, whole messages on the console, and the notice for a start from Explorer.
#include <windows.h>
// (windows.h first: the headers below need it.)
#include <fcntl.h>
#include <io.h>
#include <tlhelp32.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "command.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/utf16.h"

namespace {

// Explorer starts a console program in a console of its own, which closes as
// soon as the program ends: the user would see nothing.
bool startedFromExplorer() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  bool explorer = false;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && parent != 0;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == parent) explorer = _wcsicmp(entry.szExeFile, L"explorer.exe") == 0;
  }
  CloseHandle(snapshot);
  return explorer;
}

// Standard error gathered until a flush and then written in one piece, so
// a console gets whole characters (and whole lines) rather than byte runs
// cut inside a UTF-8 sequence.
class WholeMessages : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) pending_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    return n;
  }
  int sync() override {
    if (pending_.empty()) return 0;
    const bool written = !platform::writeStandardError(pending_);
    pending_.clear();
    return written ? 0 : -1;
  }

 private:
  std::string pending_;
};

}  // namespace

int wmain(int argc, wchar_t** wargv) {
  if (startedFromExplorer()) {
    std::fputs("curvelle is a command-line program: open a command prompt and run it from there.\n",
               stderr);
    Sleep(5000);
    return 1;
  }
  // Bytes pass unchanged: no CR LF translation of documents or input images.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Messages leave whole, at each flush; std::cerr flushes after every
  // insertion unless told otherwise. Never destroyed: the streams are flushed
  // once more at exit.
  static auto* const messages = new WholeMessages;
  std::cerr.rdbuf(messages);
  std::cerr.unsetf(std::ios::unitbuf);
  // An interrupted run leaves no temporary file beside its outputs.
  platform::installInterruptCleanup();

  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(platform::narrow(wargv[i]));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = curvelle::runCommand(argc, argv.data());
  std::cerr.flush();
  std::fflush(nullptr);
  return status;
}
