#include <csignal>

#include "command.h"

int main(int argc, char** argv) {
  // A closed standard output must surface as a write error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  return curvelle::runCommand(argc, argv);
}
