#include "tracelib/version.h"

#include <gtest/gtest.h>

#include <string>

namespace tracelib {
namespace {

// The macros, the number and the linked library's text tell one version.
TEST(Version, MacrosNumberAndLibraryAgree) {
  const std::string parts = std::to_string(TRACELIB_VERSION_MAJOR) + "." +
                            std::to_string(TRACELIB_VERSION_MINOR) + "." +
                            std::to_string(TRACELIB_VERSION_PATCH);
  EXPECT_EQ(parts, TRACELIB_VERSION_STRING);
  EXPECT_EQ(std::string(Version()), TRACELIB_VERSION_STRING);
  EXPECT_EQ(TRACELIB_VERSION_NUMBER,
            TRACELIB_VERSION_MAJOR * 10000 + TRACELIB_VERSION_MINOR * 100 + TRACELIB_VERSION_PATCH);
}

}  // namespace
}  // namespace tracelib
