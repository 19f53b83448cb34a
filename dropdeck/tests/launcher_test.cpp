/*
 * Drives Launcher with a UI queue the test pumps itself, a counter of change notices, a tracer
 * locator passed in, and either recorded child starts or the real startChild. drop checks the
 * files and starts one curvelle run for the accepted ones, option fields first. It returns false
 * when nothing was accepted. Each run's end reaches the Launcher as a task posted to the queue, so
 * the view changes only when the test runs that task. Tests read the bar state and the two-line
 * label after each step. They also check expectedOutput's rule for naming the SVG a run writes.
 */
#include "launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "temp_dir.h"

namespace dropdeck {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// The UI thread's queue: tasks posted from any thread, run by the test.
class UiQueue {
 public:
  // Locked because tasks may be posted from another thread while runNext waits; notify_one wakes
  // that waiter.
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ready_.notify_one();
  }
  // Runs the next posted task; false when none came within a minute.
  bool runNext() {
    // Waits at most a minute so a run that never ends fails the test instead of hanging. The lock
    // is released before the task runs, so the task itself could post without deadlocking on the
    // non-recursive mutex.
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, std::chrono::minutes(1), [&] { return !tasks_.empty(); }))
      return false;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

// An 8-bit BMP header: passes the file test.
const std::string kBmpHead = [] {
  // A 30-byte header with BM and 8 bits per pixel at offset 28, enough to pass the file test with
  // no image data.
  std::string h(30, '\0');
  h[0] = 'B';
  h[1] = 'M';
  h[28] = 8;
  return h;
}();

// Child starts recorded by a test instead of real processes.
struct FakeStarts {
  // Keeps the end callback so a test can finish each run later, with any outcome and in any order.
  struct Call {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::function<void(ChildOutcome)> end;
  };
  std::vector<Call> calls;
  // The returned callable captures this, so the FakeStarts must outlive every drop that uses it.
  Launcher::Start start() {
    return [this](std::filesystem::path p, std::vector<std::string> a,
                  std::function<void(ChildOutcome)> e) {
      calls.push_back({std::move(p), std::move(a), std::move(e)});
    };
  }
};

// Outcome of a child that started and exited with the given code and optional error line.
ChildOutcome exited(int code, std::string error = {}) { return {true, code, std::move(error)}; }

class LauncherTest : public testing::Test {
 protected:
  // Three BMPs that pass the file test and one JPEG-like file it refuses as not a BMP or PNG
  // image.
  void SetUp() override {
    writeFile(dir_ / "a.bmp", kBmpHead);
    writeFile(dir_ / "b.bmp", kBmpHead);
    writeFile(dir_ / "c.bmp", kBmpHead);
    writeFile(dir_ / "photo.jpg", "\xff\xd8\xff\xe0 not a bitmap at all, just bytes");
  }
  // Every Launcher posts into the fixture's queue and bumps changes_ on each change notice; start
  // defaults to the real startChild.
  Launcher make(Launcher::Locate locate, Launcher::Start start = startChild) {
    return Launcher([this](std::function<void()> t) { queue_.post(std::move(t)); },
                    [this] { ++changes_; }, std::move(locate), std::move(start));
  }
  std::string at(const char* name) const { return (dir_ / name).string(); }

  TempDir dir_;
  UiQueue queue_;
  int changes_ = 0;
};

// A locator that always reports the given path, whether or not a file is there.
Launcher::Locate foundAt(std::filesystem::path p) {
  return [p] { return std::optional<std::filesystem::path>(p); };
}

TEST_F(LauncherTest, RefusedDropNamesTheFilesAndTheFirstReasonAndStartsNothing) {
  FakeStarts fake;
  Launcher launcher = make(foundAt("/bin/true"), fake.start());
  // The refusal label names the first refused file, counts the rest as "and 1 more", and gives
  // only the first file's reason.
  EXPECT_FALSE(launcher.drop({at("photo.jpg"), at("missing.bmp")}, "-C"));
  EXPECT_TRUE(fake.calls.empty());
  // The refused drop sends one change notice; the empty drop below must add none.
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(launcher.view().bar, BarState::Idle);
  EXPECT_EQ(launcher.view().label, "Not traced: photo.jpg and 1 more\nnot a BMP or PNG image");
  EXPECT_FALSE(launcher.drop({}, "-C"));  // nothing dropped: nothing to say
  EXPECT_EQ(changes_, 1);
}

TEST_F(LauncherTest, MixedDropTracesWhatQualifiesAndNamesTheRefusedUntilTheNextDrop) {
  FakeStarts fake;
  Launcher launcher = make(foundAt("/x/curvelle"), fake.start());
  ASSERT_TRUE(launcher.drop({at("a.bmp"), at("photo.jpg")}, "-C"));
  ASSERT_EQ(fake.calls.size(), 1u);
  // Only the accepted file follows the option fields; the refused photo.jpg is never passed.
  EXPECT_EQ(fake.calls[0].args, (std::vector<std::string>{"-C", at("a.bmp")}));
  const std::string refused = "Not traced: photo.jpg (not a BMP or PNG image)";
  EXPECT_EQ(launcher.view().label, "Tracing a.bmp\n" + refused);
  fake.calls[0].end(exited(0));
  // The end callback only posts; the view changes when the queued task runs, and the refusal line
  // stays under the finished line.
  ASSERT_TRUE(queue_.runNext());
  EXPECT_EQ(launcher.view().bar, BarState::Done);
  EXPECT_EQ(launcher.view().label, "Finished a.bmp\n" + refused);

  // A refused-only drop while a run is under way keeps its label when that run ends.
  launcher.drop({at("b.bmp")}, "");
  // photo.jpg is refused while b.bmp's run is under way; when that run ends the bar goes to Done
  // but the refusal label is kept.
  launcher.drop({at("photo.jpg")}, "");
  fake.calls[1].end(exited(0));
  ASSERT_TRUE(queue_.runNext());
  EXPECT_EQ(launcher.view().bar, BarState::Done);
  EXPECT_EQ(launcher.view().label, "Not traced: photo.jpg\nnot a BMP or PNG image");

  launcher.drop({at("c.bmp")}, "");
  // A drop that starts a run clears earlier refusals, and the second line then counts the runs
  // under way, here only c.bmp's.
  EXPECT_EQ(launcher.view().label, "Tracing c.bmp\n1 run under way");
}

TEST_F(LauncherTest, StartsTheFoundTracerWithFieldsThenAcceptedFiles) {
  FakeStarts fake;
  Launcher launcher = make(foundAt("/opt/x/curvelle"), fake.start());
  ASSERT_TRUE(launcher.drop({at("a.bmp"), at("photo.jpg"), at("b.bmp")}, "-C -z\r\n5"));
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0].program, "/opt/x/curvelle");
  // The option line is split at the CRLF too, and the accepted paths keep their drop order with
  // the refused file taken out from between them.
  EXPECT_EQ(fake.calls[0].args,
            (std::vector<std::string>{"-C", "-z", "5", at("a.bmp"), at("b.bmp")}));
  EXPECT_EQ(launcher.view().bar, BarState::Running);
  EXPECT_EQ(launcher.view().label,
            "Tracing a.bmp and 1 more\nNot traced: photo.jpg (not a BMP or PNG image)");
}

TEST_F(LauncherTest, BarRunsWhileAnyRunIsUnderWayAndAFailureStaysUntilTheNextDrop) {
  FakeStarts fake;
  Launcher launcher = make(foundAt("/opt/curvelle"), fake.start());
  launcher.drop({at("a.bmp")}, "");
  launcher.drop({at("b.bmp")}, "");
  // Both runs are recorded as under way; the test ends them below in reverse order.
  EXPECT_EQ(launcher.running(), 2);
  // The label follows the latest drop, while the count covers both runs.
  EXPECT_EQ(launcher.view().label, "Tracing b.bmp\n2 runs under way");

  // The first to end fails: shown at once, while the bar keeps running.
  fake.calls[1].end(exited(1, "Error: failed to decode image: bad"));
  ASSERT_TRUE(queue_.runNext());
  // The failure shows at once, but the bar stays Running while a.bmp's run is still under way.
  EXPECT_EQ(launcher.view().bar, BarState::Running);
  EXPECT_EQ(launcher.view().label, "Failed: b.bmp\nError: failed to decode image: bad");

  // A later success does not hide it; the bar ends in the error state.
  fake.calls[0].end(exited(0));
  ASSERT_TRUE(queue_.runNext());
  EXPECT_EQ(launcher.running(), 0);
  // With no run left the bar settles on Failed, not Done, because a failure happened since the
  // last drop.
  EXPECT_EQ(launcher.view().bar, BarState::Failed);
  EXPECT_EQ(launcher.view().label, "Failed: b.bmp\nError: failed to decode image: bad");

  // The next drop clears it.
  launcher.drop({at("c.bmp")}, "");
  EXPECT_EQ(launcher.view().bar, BarState::Running);
  fake.calls[2].end(exited(0));
  ASSERT_TRUE(queue_.runNext());
  EXPECT_EQ(launcher.view().bar, BarState::Done);
  // Recorded starts never create c.svg, so the finished label reports that no SVG was written.
  EXPECT_EQ(launcher.view().label, "Finished c.bmp\nno SVG file was written");
}

TEST_F(LauncherTest, FailuresWithoutErrorOutputStillSaySomething) {
  struct Case {
    ChildOutcome outcome;
    const char* label;
  };
  // With an empty error line the label falls back to the exit status, or to "was stopped" for code
  // -1 of a started child. For a child that never started it shows errorLine.
  const Case cases[] = {
      {exited(2), "Failed: a.bmp\ncurvelle ended with status 2"},
      {exited(-1), "Failed: a.bmp\ncurvelle was stopped"},
      {{false, -1, "cannot start /x/curvelle: Permission denied"},
       "Failed: a.bmp\ncannot start /x/curvelle: Permission denied"},
  };
  for (const Case& c : cases) {
    FakeStarts fake;
    Launcher launcher = make(foundAt("/x/curvelle"), fake.start());
    launcher.drop({at("a.bmp")}, "");
    fake.calls[0].end(c.outcome);
    ASSERT_TRUE(queue_.runNext());
    EXPECT_EQ(launcher.view().bar, BarState::Failed);
    EXPECT_EQ(launcher.view().label, c.label);
  }
}

TEST_F(LauncherTest, MissingTracerIsAFailure) {
  // The locator finds nothing, yet drop still returns true; the failure arrives as a posted task,
  // so the view changes only after runNext.
  Launcher launcher = make([] { return std::optional<std::filesystem::path>(); });
  ASSERT_TRUE(launcher.drop({at("a.bmp")}, "-C"));
  ASSERT_TRUE(queue_.runNext());
  EXPECT_EQ(launcher.view().bar, BarState::Failed);
  EXPECT_EQ(
      launcher.view().label,
      "Failed: a.bmp\ncurvelle not found: not beside dropdeck, on PATH or in the working folder");
}

TEST_F(LauncherTest, RealTracerSuccessNamesTheWrittenFileAndFailureItsError) {
  // A stand-in that writes name.svg for each input, or fails on a file named bad.
  writeFile(dir_ / "curvelle",
            "#!/bin/sh\nfor a; do case $a in\n"
            "*/bad.bmp) printf '%s: failed to decode image: broken\\nError: failed to decode image: "
            "broken\\nUsage:\\n' \"$a\" >&2; exit 1;;\n"
            "*.bmp) echo '<svg/>' > \"${a%.bmp}.svg\";;\nesac; done\n");
  ::chmod((dir_ / "curvelle").c_str(), 0755);
  // bad.bmp has a valid header, so it passes the file test and reaches the script, which fails on
  // its name.
  writeFile(dir_ / "bad.bmp", kBmpHead);
  // An old a.svg is replaced: it counts as written.
  writeFile(dir_ / "a.svg", "old");
  // a.svg is set an hour back, so the script's rewrite leaves it newer than it was before the run.
  std::filesystem::last_write_time(
      dir_ / "a.svg", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  // With the real startChild these runs execute the script, and each end arrives through the
  // queue.
  Launcher launcher = make(foundAt(dir_ / "curvelle"));

  launcher.drop({at("a.bmp")}, "-C");
  ASSERT_TRUE(queue_.runNext());
  EXPECT_EQ(launcher.view().bar, BarState::Done);
  // Success names the written file, and the second line gives its folder.
  EXPECT_EQ(launcher.view().label, "Wrote a.svg\nin " + dir_.path().string());

  launcher.drop({at("b.bmp"), at("c.bmp")}, "");
  ASSERT_TRUE(queue_.runNext());
  EXPECT_EQ(launcher.view().label, "Wrote b.svg and 1 more\nin " + dir_.path().string());

  launcher.drop({at("bad.bmp")}, "");
  ASSERT_TRUE(queue_.runNext());
  EXPECT_EQ(launcher.view().bar, BarState::Failed);
  // The first error line starts with the full input path. In a one-file run that prefix is
  // dropped, while in a run of several it is cut to the file name, as the next drop shows.
  EXPECT_EQ(launcher.view().label, "Failed: bad.bmp\nfailed to decode image: broken");

  // In a run of several files the failed one is named by its file name.
  launcher.drop({at("bad.bmp"), at("c.bmp")}, "");
  ASSERT_TRUE(queue_.runNext());
  EXPECT_EQ(launcher.view().label,
            "Failed: bad.bmp and 1 more\nbad.bmp: failed to decode image: broken");
}

TEST_F(LauncherTest, CompletionAfterTheLauncherIsGoneDoesNothing) {
  FakeStarts fake;
  {
    Launcher launcher = make(foundAt("/x/curvelle"), fake.start());
    launcher.drop({at("a.bmp")}, "");
  }
  // The end fires after the Launcher is destroyed; a task is still posted, and running it must
  // have no effect.
  fake.calls[0].end(exited(0));
  EXPECT_TRUE(queue_.runNext());
}

// expectedOutput replaces the input's last extension with .svg, or adds .svg when there is none. A
// -o or --output value, in any form shown, wins only for a single input, and "-" as output or
// input gives an empty path.
TEST(ExpectedOutput, FollowsTheOutputRule) {
  struct Case {
    std::vector<std::string> fields;
    size_t inputs;
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {{"-C"}, 1, "/p/a.png", "/p/a.svg"},
      {{}, 2, "/p/b.x.bmp", "/p/b.x.svg"},
      {{}, 1, "/p/noext", "/p/noext.svg"},
      {{"-o", "out.svg"}, 1, "/p/a.png", "out.svg"},
      {{"--output", "/q/o.svg"}, 1, "/p/a.png", "/q/o.svg"},
      {{"--output=o.svg"}, 1, "/p/a.png", "o.svg"},
      {{"-oo.svg"}, 1, "/p/a.png", "o.svg"},
      {{"-o", "-"}, 1, "/p/a.png", ""},
      {{"-o", "out.svg"}, 2, "/p/a.png", "/p/a.svg"},
      {{}, 1, "-", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(expectedOutput(c.fields, c.inputs, c.input), std::filesystem::path(c.output));
  }
}

}  // namespace
}  // namespace dropdeck
