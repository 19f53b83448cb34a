/*
 * Writes a shell script named curvelle into a fresh scratch folder for each test and runs it
 * through runChild and startChild to check how children are started and reported. The fixture
 * changes into that folder in SetUp and restores the old working folder in TearDown, so ./curvelle
 * and the files the script writes resolve there. Tests cover argument passing without a shell,
 * standard input and output tied to /dev/null, exit codes, signals, a missing program and the cap
 * on kept error output. They also check that startChild returns before the child ends.
 */
#include "child_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "platform/programs.h"
#include "temp_dir.h"

namespace dropdeck {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Runs each test inside a fresh working directory.
class ChildProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    // Saved before the change of folder so TearDown can put it back; otherwise later tests would
    // start inside this scratch folder.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  // Replaces the program with a /bin/sh script and marks it executable, so each test, or each step
  // of one, can give it a new behaviour.
  void writeProgram(const std::string& script) {
    writeFile(dir_ / "curvelle", "#!/bin/sh\n" + script);
    ::chmod((dir_ / "curvelle").c_str(), 0755);
  }

  // Starts the child and returns the future outcome.
  std::future<ChildOutcome> start(std::vector<std::string> args) {
    // Held by shared_ptr because the callback goes into a std::function, which needs a copyable
    // callable, and a promise cannot be copied.
    auto ended = std::make_shared<std::promise<ChildOutcome>>();
    std::future<ChildOutcome> done = ended->get_future();
    startChild("./curvelle", std::move(args),
               [ended](ChildOutcome o) { ended->set_value(std::move(o)); });
    return done;
  }

  TempDir dir_;
  std::filesystem::path previous_;
};

TEST_F(ChildProcessTest, PassesEachArgumentIntactWithoutShellAndReadsTheErrorOutput) {
  // Records its arguments and where its input and output lead.
  writeProgram(
      "out=$(readlink /proc/$$/fd/1); echo \"$out\" > out.txt\n"
      "in=$(readlink /proc/$$/fd/0); echo \"$in\" > in.txt\n"
      "echo noise; printf '\\n  \\n  first error line  \\nsecond\\n' >&2\n"
      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n");
  // Arguments with spaces, shell syntax, a glob and non-ASCII bytes must arrive one per line
  // exactly as given; a pwned file would show that a shell had run them.
  ChildOutcome o =
      runChild("./curvelle", {"-C", "-z", "5", "/tmp/my pictures/a b.bmp", "$(touch pwned)", "*",
                              "; echo x", "\xC3\xA9t\xC3\xA9.png"});
  EXPECT_TRUE(o.started);
  EXPECT_EQ(o.exitCode, 0);
  // Blank and white-space-only error lines are skipped and the first real line is trimmed; "noise"
  // on standard output goes to /dev/null, as out.txt shows.
  EXPECT_EQ(o.errorLine, "first error line");
  EXPECT_EQ(
      readFile(dir_ / "args.txt"),
      "-C\n-z\n5\n/tmp/my pictures/a b.bmp\n$(touch pwned)\n*\n; echo x\n\xC3\xA9t\xC3\xA9.png\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
  EXPECT_EQ(readFile(dir_ / "out.txt"), "/dev/null\n");
  EXPECT_EQ(readFile(dir_ / "in.txt"), "/dev/null\n");
}

TEST_F(ChildProcessTest, ReportsExitStatusSignalAndMissingProgram) {
  writeProgram(
      "echo 'Error: failed to decode image: bad data' >&2; echo 'Usage: ...' >&2; exit 3\n");
  ChildOutcome failed = runChild("./curvelle", {"a.bmp"});
  EXPECT_TRUE(failed.started);
  EXPECT_EQ(failed.exitCode, 3);
  EXPECT_EQ(failed.errorLine, "Error: failed to decode image: bad data");

  writeProgram("kill -9 $$\n");
  ChildOutcome killed = runChild("./curvelle", {});
  EXPECT_TRUE(killed.started);
  // A child killed by a signal still counts as started but reports exit code -1 instead of a
  // status.
  EXPECT_EQ(killed.exitCode, -1);

  std::filesystem::remove(dir_ / "curvelle");
  ChildOutcome missing = runChild("./curvelle", {"a.bmp"});
  EXPECT_FALSE(missing.started);
  // When the program cannot be started, errorLine carries the program path and the system's error
  // text.
  EXPECT_EQ(missing.errorLine, "cannot start ./curvelle: No such file or directory");
}

TEST_F(ChildProcessTest, MuchErrorOutputNeitherBlocksNorIsKeptWhole) {
  // Writes a million bytes with no line break to standard error; the run must still end, and
  // errorLine keeps only 4096 of them.
  writeProgram("head -c 1000000 /dev/zero | tr '\\0' x >&2; exit 1\n");
  ChildOutcome o = runChild("./curvelle", {});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.errorLine.size(), 4096u);
}

TEST_F(ChildProcessTest, StartReturnsBeforeTheChildEnds) {
  writeProgram("read line < go; echo \"$1\" > args.txt\n");
  // The script reads from this named pipe, so the child waits until the test writes to it.
  ASSERT_EQ(::mkfifo((dir_ / "go").c_str(), 0600), 0);
  // The child blocks until "go" is opened for writing, which happens only after
  // startChild has returned; a waiting start would never get here.
  std::future<ChildOutcome> done = start({"x"});
  std::ofstream(dir_ / "go") << "go\n";
  // The bounded wait makes a hang fail the test instead of stalling the suite.
  ASSERT_EQ(done.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_EQ(done.get().exitCode, 0);
  EXPECT_EQ(readFile(dir_ / "args.txt"), "x\n");
}

// firstLine returns the first line with content, trimmed of spaces, tabs and CR; all-blank input
// gives an empty string.
TEST(FirstLine, SkipsBlankLinesAndTrims) {
  EXPECT_EQ(firstLine(""), "");
  EXPECT_EQ(firstLine(" \n\t\r\n"), "");
  EXPECT_EQ(firstLine("one"), "one");
  EXPECT_EQ(firstLine("\r\n  two words \r\nthree"), "two words");
}

// ownProgramFolder must resolve to the folder of the running test binary, here named
// dropdeck_tests.
TEST(ExecutableDir, IsTheTestProgramsFolder) {
  EXPECT_TRUE(std::filesystem::exists(platform::ownProgramFolder() / "dropdeck_tests"));
}

}  // namespace
}  // namespace dropdeck
