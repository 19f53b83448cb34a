// Standard output of a host tool run through the shell (rsvg-convert, convert).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace curvelle::testing {

// Fails the test when the command cannot run or exits non-zero.
inline std::string shellOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

}  // namespace curvelle::testing
