#include <fcntl.h>
#include <malloc.h>

#include <csignal>

#include "command.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  // Each heap keeps 4 MiB at its top instead of giving it back at once:
  // tracing allocates and frees many blocks on every thread, and each page
  // given back and taken again costs a page fault, dear in a virtual machine
  // (a seventh of the page's processor time). Setting the pad freezes glibc's
  // mmap threshold, which would otherwise rise as large blocks are freed; it
  // is fixed high instead, or every colour layer's bitmap would come from
  // fresh pages and go back at once.
  ::mallopt(M_TOP_PAD, 4 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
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
