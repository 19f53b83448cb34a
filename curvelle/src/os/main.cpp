#include <fcntl.h>

#include <csignal>

#include "command.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  // A closed standard stream is held by a read-only /dev/null, so no file
  // opened later takes its number: standard input then reads as a character
  // device (help is shown) and writes to standard output fail visibly.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) ::open("/dev/null", O_RDONLY);
  }
  // A closed pipe on standard output must surface as a write error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // An interrupted run leaves no temporary file beside its outputs.
  platform::installInterruptCleanup();
  return curvelle::runCommand(argc, argv);
}
