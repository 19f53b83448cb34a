// Child processes: input in, output out, exit status, limits, and a program
// that cannot be started.
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/programs.h"
#include "test_helpers.h"

namespace {

using namespace std::chrono_literals;

// The helper program is looked for in the folder of the running test program, under the name the
// build gives as PLATFORM_TEST_CHILD; every child in this file except the missing one is that
// program.
std::filesystem::path testChild() { return platform::ownProgramFolder() / PLATFORM_TEST_CHILD; }

// One row of the table: the arguments after the program, the bytes fed to standard input, the
// limits, and what the outcome must show; finished false with exitCode -1 is what a child ended by
// a limit is expected to report.
struct ChildCase {
  const char* label;
  std::vector<std::string> arguments;
  std::string input;
  platform::ChildLimits limits;
  bool finished;
  int exitCode;
  std::string output;
  std::string errorOutput;
};

// Lets the test framework name a case by its label instead of printing its fields, which for
// large_input would be megabytes.
void PrintTo(const ChildCase& c, std::ostream* out) { *out << c.label; }

class RunChild : public testing::TestWithParam<ChildCase> {};

// Input is always fed and output always read, even for modes that ignore them, so every case goes
// through the same pipes; started is checked first, with the failure text as its message.
TEST_P(RunChild, ReportsWhatTheChildDid) {
  const ChildCase& c = GetParam();
  platform::ChildRequest request;
  request.program = testChild();
  request.arguments = c.arguments;
  request.feedInput = true;
  request.input = c.input;
  request.readOutput = true;
  request.limits = c.limits;
  platform::ChildOutcome outcome = platform::runChild(request);
  EXPECT_TRUE(outcome.started) << outcome.failure;
  EXPECT_EQ(outcome.finished, c.finished);
  EXPECT_EQ(outcome.exitCode, c.exitCode);
  EXPECT_EQ(outcome.output, c.output);
  EXPECT_EQ(outcome.errorOutput, c.errorOutput);
}

// The bytes a text-mode pipe or a C string would alter or cut: a CR LF pair, an embedded zero,
// "\x1a" (read as end of file in text mode) and a byte above 0x7f. sizeof counts the literal's own
// terminating zero, so subtracting one keeps the embedded zero but not the final one.
constexpr char kBinary[] = "line\r\nzero\0byte\x1a\xff end";
const std::string binaryInput(kBinary, sizeof(kBinary) - 1);

// large_input sends 3 MiB (3 << 20 bytes) in and expects it back, so feeding input and reading
// output must go on together. flood writes 1 MiB of error output but expects 4096 bytes, so
// errorOutput is kept only that long. sleep waits a minute and spin never ends, so each must be
// stopped by its limit.
INSTANTIATE_TEST_SUITE_P(
    Table, RunChild,
    testing::Values(
        // Bytes pass unchanged both ways (no text-mode translation).
        ChildCase{"echo", {"echo"}, binaryInput, {}, true, 0, binaryInput, "note\n"},
        ChildCase{"large_input",
                  {"echo"},
                  std::string(3 << 20, 'm'),
                  {},
                  true,
                  0,
                  std::string(3 << 20, 'm'),
                  "note\n"},
        ChildCase{"exit_status", {"exit", "3"}, "", {}, true, 3, "", "failed badly\n"},
        // Each argument arrives whole, without a shell.
        ChildCase{"arguments",
                  {"args", "a b", "", "q\"uote", "back\\\\", "$(touch x)", "*", "%PATH%"},
                  "",
                  {},
                  true,
                  0,
                  "a b\n\nq\"uote\nback\\\\\n$(touch x)\n*\n%PATH%\n",
                  ""},
        // Much error output neither blocks the child nor is kept whole.
        ChildCase{"flood", {"flood"}, "", {}, true, 0, "", std::string(4096, 'x')},
        ChildCase{"wall_clock", {"sleep"}, "", {0ms, 300ms, 0}, false, -1, "", ""},
        // (Wine does not end a job at its processor time: the wall clock does.)
        ChildCase{"processor_time", {"spin"}, "", {1s, 10s, 0}, false, -1, "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// grow takes 24 pieces of 16 MiB, 384 MiB in all, so a 256 MiB cap must stop it with a nonzero
// status (3 from bad_alloc, or the system ending it), while 4 GiB (4 << 30) lets it finish with 0;
// the 60 s wall clock ends a run that hangs.
TEST(RunChild, AMemoryCapEndsAChildThatGrowsPastIt) {
  if (auto reason = platform::test::memoryCapMissing()) GTEST_SKIP() << *reason;
  platform::ChildRequest request;
  request.program = testChild();
  request.arguments = {"grow"};
  request.limits.memoryBytes = std::size_t{256} << 20;
  request.limits.wallClock = 60s;
  platform::ChildOutcome outcome = platform::runChild(request);
  EXPECT_TRUE(outcome.started);
  EXPECT_NE(outcome.exitCode, 0);
  request.limits.memoryBytes = std::size_t{4} << 30;
  EXPECT_EQ(platform::runChild(request).exitCode, 0);
}

// A program that does not exist is reported as not started, with a failure text beginning "cannot
// start "; rfind at position 0 tests only that prefix.
TEST(RunChild, AMissingProgramIsNotStarted) {
  platform::ChildRequest request;
  request.program = platform::ownProgramFolder() / "no-such-program";
  platform::ChildOutcome outcome = platform::runChild(request);
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(outcome.failure.rfind("cannot start ", 0), 0u) << outcome.failure;
}

struct QuoteCase {
  const char* label;
  const char* arg;
  const char* quoted;
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.label; }

// The rules shown: an argument without space or quote stays as it is, backslashes included; an
// empty one becomes two quotes; a space wraps it in quotes; backslashes before a closing or
// escaped quote are doubled, so "C:\my dir\" ends in two backslashes and a\\"b becomes four
// backslashes then \" inside quotes.
const QuoteCase kQuote[] = {
    {"Plain", "-C", "-C"},
    {"Empty", "", "\"\""},
    {"Space", "C:\\my pictures\\a.bmp", "\"C:\\my pictures\\a.bmp\""},
    {"TrailingBackslash", "C:\\my dir\\", "\"C:\\my dir\\\\\""},
    {"Quote", "a\"b", "\"a\\\"b\""},
    {"BackslashesBeforeQuote", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
    {"BackslashesAlone", "a\\\\b", "a\\\\b"},
};

class QuoteWindowsArgumentTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteWindowsArgumentTest, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(platform::quoteWindowsArgument(GetParam().arg), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(Args, QuoteWindowsArgumentTest, testing::ValuesIn(kQuote),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
