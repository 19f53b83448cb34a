// The child of the process tests: does what its first argument says.
//   echo        standard input to standard output, "note" on standard error
//   exit N      "failed badly" on standard error, exit status N
//   args ...    each further argument on a line of its own
//   spin        uses processor time until it is stopped
//   grow        takes memory in pieces, up to 384 MiB, then exits 0
//   sleep       waits a minute
//   flood       a mebibyte on standard error
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "echo") {
    platform::InputFile in = platform::InputFile::standardInput();
    std::string bytes;
    auto whole = platform::readUpTo(in, "stdin", bytes, 1 << 26);
    if (!whole.ok() || !whole.value()) return 2;
    if (platform::writeStandardOutput(bytes)) return 2;
    return platform::writeStandardError("note\n") ? 2 : 0;
  }
  if (mode == "exit" && argc > 2) {
    (void)platform::writeStandardError("failed badly\n");
    return std::atoi(argv[2]);
  }
  if (mode == "args") {
    std::string lines;
    for (int i = 2; i < argc; ++i) lines += std::string(argv[i]) + "\n";
    return platform::writeStandardOutput(lines) ? 2 : 0;
  }
  if (mode == "spin") {
    volatile unsigned long long n = 0;
    for (;;) n = n + 1;
  }
  if (mode == "grow") {
    std::vector<std::unique_ptr<char[]>> pieces;
    try {
      for (int i = 0; i < 24; ++i) {
        pieces.emplace_back(new char[16 << 20]);
        for (std::size_t at = 0; at < (16u << 20); at += 4096) pieces.back()[at] = 1;
      }
    } catch (const std::bad_alloc&) {
      return 3;
    }
    return 0;
  }
  if (mode == "sleep") {
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  if (mode == "flood") {
    return platform::writeStandardError(std::string(1 << 20, 'x')) ? 2 : 0;
  }
  return 64;
}
