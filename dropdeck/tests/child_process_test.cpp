#include "child_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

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
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  // A stand-in tracer that records its arguments and where its output goes,
  // then waits until the test opens the "go" pipe (when given one).
  void writeStandIn() {
    writeFile(dir_ / "curvelle",
              "#!/bin/sh\n"
              "out=$(readlink /proc/$$/fd/1); echo \"$out\" > out.txt\n"
              "in=$(readlink /proc/$$/fd/0); echo \"$in\" > in.txt\n"
              "echo noise; echo noise >&2\n"
              "[ -p go ] && read line < go\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n");
    ::chmod((dir_ / "curvelle").c_str(), 0755);
  }

  // Starts the child and returns the future that becomes ready when onEnd ran.
  std::future<void> start(std::vector<std::string> args) {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    startCurvelle(std::move(args), [ended] { ended->set_value(); });
    return done;
  }

  TempDir dir_;
  std::filesystem::path previous_;
};

TEST_F(ChildProcessTest, PassesEachArgumentIntactWithoutShell) {
  writeStandIn();
  std::future<void> done = start({"-C", "-z", "5", "/tmp/my pictures/a b.bmp", "$(touch pwned)",
                                  "*", "; echo x", "\xC3\xA9t\xC3\xA9.png"});
  ASSERT_EQ(done.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_EQ(readFile(dir_ / "args.txt"),
            "-C\n-z\n5\n/tmp/my pictures/a b.bmp\n$(touch pwned)\n*\n; echo x\n\xC3\xA9t\xC3\xA9.png\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
  // Standard streams lead nowhere.
  EXPECT_EQ(readFile(dir_ / "out.txt"), "/dev/null\n");
  EXPECT_EQ(readFile(dir_ / "in.txt"), "/dev/null\n");
}

TEST_F(ChildProcessTest, ReturnsBeforeTheChildEnds) {
  writeStandIn();
  ASSERT_EQ(::mkfifo((dir_ / "go").c_str(), 0600), 0);
  // The child blocks until "go" is opened for writing, which happens only after
  // startCurvelle has returned; a waiting start would never get here.
  std::future<void> done = start({"x"});
  std::ofstream(dir_ / "go") << "go\n";
  ASSERT_EQ(done.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_EQ(readFile(dir_ / "args.txt"), "x\n");
}

TEST_F(ChildProcessTest, MissingProgramStillEnds) {
  std::future<void> done = start({"-C", "a.bmp"});
  EXPECT_EQ(done.wait_for(std::chrono::minutes(1)), std::future_status::ready);
}

TEST_F(ChildProcessTest, FailingProgramStillEnds) {
  writeFile(dir_ / "curvelle", "#!/bin/sh\nexit 3\n");
  ::chmod((dir_ / "curvelle").c_str(), 0755);
  std::future<void> done = start({"a.bmp"});
  EXPECT_EQ(done.wait_for(std::chrono::minutes(1)), std::future_status::ready);
}

}  // namespace
}  // namespace dropdeck
