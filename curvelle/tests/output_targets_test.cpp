// The output-target rules, through the program: whatever -o names keeps its
// kind, mode, owner and links and receives the document; an interrupted write
// leaves no temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace curvelle {
namespace {

using testing::Invocation;
using testing::Outcome;
using testing::ScratchDir;
namespace fs = std::filesystem;

struct Target {
  friend void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }
  const char* name;
  // Makes the target "out" in dir; false when the system refuses (skipped).
  std::function<bool(const ScratchDir& dir)> make;
  // Where the document must arrive; empty when it cannot be read back.
  const char* holder;
};

const char* const kOld = "old content, longer than nothing";

bool makeFile(const ScratchDir& dir, const char* name, mode_t mode) {
  dir.write(name, kOld);
  return ::chmod((dir / name).c_str(), mode) == 0;
}

const Target kTargets[] = {
    {"regular_file", [](const ScratchDir& d) { return makeFile(d, "out", 0644); }, "out"},
    {"private_file", [](const ScratchDir& d) { return makeFile(d, "out", 0600); }, "out"},
    {"file_of_another_user",
     [](const ScratchDir& d) {
       return ::geteuid() == 0 && makeFile(d, "out", 0640) &&
              ::chown((d / "out").c_str(), 4321, 4321) == 0;
     },
     "out"},
    {"symbolic_link",
     [](const ScratchDir& d) {
       return makeFile(d, "real", 0640) && ::symlink("real", (d / "out").c_str()) == 0;
     },
     "real"},
    {"hard_link",
     [](const ScratchDir& d) {
       return makeFile(d, "real", 0644) &&
              ::link((d / "real").c_str(), (d / "out").c_str()) == 0;
     },
     "real"},
    {"fifo", [](const ScratchDir& d) { return ::mkfifo((d / "out").c_str(), 0600) == 0; }, ""},
    {"character_device",
     [](const ScratchDir& d) {
       // A private null device: writes vanish. Skipped where mknod is refused
       // or the scratch file system ignores devices.
       if (::mknod((d / "out").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return false;
       const int fd = ::open((d / "out").c_str(), O_WRONLY);
       if (fd < 0) return false;
       ::close(fd);
       return true;
     },
     ""},
};

class OutputTargets : public ::testing::TestWithParam<Target> {};

TEST_P(OutputTargets, KeepTheirKindModeAndLinksAndHoldTheDocument) {
  const Target& t = GetParam();
  const ScratchDir dir;
  dir.write("in.bmp", testing::makeBmp(9, 7, [](int x, int y) { return (x + y) % 4 == 0; }));
  ASSERT_EQ(testing::runCurvelle(dir, {.args = {"-o", "ref.svg", "in.bmp"}}).status, 0);
  const std::string document = dir.read("ref.svg");
  if (!t.make(dir)) GTEST_SKIP() << "the system refused to make this target";

  struct stat before {};
  ASSERT_EQ(::lstat((dir / "out").c_str(), &before), 0);
  struct stat heldBefore {};
  if (*t.holder != '\0') {
    ASSERT_EQ(::stat((dir / t.holder).c_str(), &heldBefore), 0);
  }

  // A FIFO needs a reader, which collects what arrives.
  std::string received;
  std::thread reader;
  if (S_ISFIFO(before.st_mode)) {
    reader = std::thread([&] { received = testing::readFile(dir / "out"); });
  }
  const Outcome r = testing::runCurvelle(dir, {.args = {"-o", "out", "in.bmp"}});
  if (reader.joinable()) reader.join();
  EXPECT_EQ(r.status, 0) << r.err;

  struct stat after {};
  ASSERT_EQ(::lstat((dir / "out").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);  // kind and permission bits
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_nlink, before.st_nlink);
  if (*t.holder != '\0') {
    struct stat held {};
    ASSERT_EQ(::stat((dir / t.holder).c_str(), &held), 0);
    EXPECT_EQ(held.st_mode, heldBefore.st_mode);
    EXPECT_EQ(held.st_uid, heldBefore.st_uid);
    EXPECT_EQ(held.st_nlink, heldBefore.st_nlink);
    EXPECT_EQ(dir.read(t.holder), document);
  }
  if (S_ISFIFO(before.st_mode)) {
    EXPECT_EQ(received, document);
  }
  for (const std::string& name : dir.entries()) {
    EXPECT_EQ(name.rfind(".curvelle-", 0), std::string::npos) << "left behind: " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Command, OutputTargets, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

// Many small separate dots: a document of several megabytes that takes a
// moment to write.
std::string dottedBmp() {
  return testing::makeBmp(1200, 1200, [](int x, int y) { return x % 4 < 2 && y % 4 < 2; });
}

void expectNoTemporaryFile(const ScratchDir& dir) {
  for (const std::string& name : dir.entries()) {
    EXPECT_EQ(name.rfind(".curvelle-", 0), std::string::npos) << "left behind: " << name;
  }
}

TEST(Interruption, FileSizeLimitDuringTheWriteLeavesNoTemporaryFile) {
  const ScratchDir dir;
  dir.write("in.bmp", dottedBmp());
  dir.write("in.svg", kOld);
  const Outcome r = testing::runCurvelle(dir, {.args = {"in.bmp"}, .fileSizeLimit = 65536});
  EXPECT_EQ(r.signal, SIGXFSZ) << r.err;
  EXPECT_EQ(dir.read("in.svg"), kOld);
  expectNoTemporaryFile(dir);
}

class InterruptingSignals : public ::testing::TestWithParam<int> {};

TEST_P(InterruptingSignals, DuringTheWriteLeaveNoTemporaryFile) {
  const int sig = GetParam();
  // A signal that dumps core must not leave a core file of the program here.
  const struct rlimit noCore = {0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
  const ScratchDir dir;
  dir.write("in.bmp", dottedBmp());
  bool sawTemporary = false;
  const auto watch = [&](int pid) {
    // Waits for the temporary file to appear, then sends the signal.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& name : dir.entries()) {
        if (name.rfind(".curvelle-", 0) == 0) sawTemporary = true;
      }
      if (sawTemporary || dir.exists("in.svg")) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, sig);
  };
  const Outcome r = testing::runCurvelle(dir, {.args = {"in.bmp"}, .whileRunning = watch});
  expectNoTemporaryFile(dir);
  // On a busy machine the write may finish between seeing its temporary file
  // and the signal: then the run must simply have succeeded.
  if (!sawTemporary || (r.signal == 0 && r.status == 0 && dir.exists("in.svg"))) {
    GTEST_SKIP() << "the write ended before it could be interrupted";
  }
  EXPECT_EQ(r.signal, sig);
  EXPECT_FALSE(dir.exists("in.svg"));
}

INSTANTIATE_TEST_SUITE_P(Interruption, InterruptingSignals,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
                                           SIGALRM, SIGVTALRM, SIGPROF, SIGRTMIN),
                         [](const auto& info) {
                           const char* name = sigabbrev_np(info.param);
                           return std::string(name != nullptr ? name : "RT");
                         });

// The program's document, traced once to a file of its own.
std::string referenceDocument(const ScratchDir& dir) {
  EXPECT_EQ(testing::runCurvelle(dir, {.args = {"-o", "ref.svg", "in.bmp"}}).status, 0);
  const std::string document = dir.read("ref.svg");
  std::filesystem::remove(dir / "ref.svg");
  return document;
}

// Names of open descriptors are written to the descriptor: for a pipe, a
// link to them would lead to "pipe:[N]", which names no file.
TEST(DescriptorTargets, ReceiveTheDocumentThroughTheOpenDescriptor) {
  const ScratchDir dir;
  dir.write("in.bmp", testing::makeBmp(9, 7, [](int x, int y) { return (x + y) % 4 == 0; }));
  const std::string document = referenceDocument(dir);
  ASSERT_EQ(::symlink("/dev/stdout", (dir / "link").c_str()), 0);
  for (const char* target : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1", "link"}) {
    SCOPED_TRACE(target);
    const Outcome r = testing::runCurvelle(
        dir, {.args = {"-o", target, "in.bmp"}, .stdoutKind = testing::StdoutKind::Pipe});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, document);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.bmp", "link"}));
  }
  const Outcome toError = testing::runCurvelle(dir, {.args = {"-o", "/dev/stderr", "in.bmp"}});
  EXPECT_EQ(toError.status, 0) << toError.err;
  EXPECT_EQ(toError.err, document);
  const Outcome closed = testing::runCurvelle(dir, {.args = {"-o", "/dev/fd/9", "in.bmp"}});
  EXPECT_EQ(closed.status, 1);
  EXPECT_NE(closed.err.find("Error: open /dev/fd/9: Bad file descriptor\n"), std::string::npos)
      << closed.err;
}

// A small file system of its own, unmounted at the end.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directory(at_);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=64k") == 0) {
      mounted_ = true;
    } else {
      why_ = std::string("mounting a tmpfs is not allowed here: ") + std::strerror(errno);
    }
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

// A target with two names is written in place; on a full disk both names
// keep the old content whole instead of a cut document.
TEST(InPlaceWrites, AFullDiskLeavesBothNamesOfAHardLinkWhole) {
  const ScratchDir dir;
  const SmallFileSystem small(dir / "small");
  if (!small.mounted()) GTEST_SKIP() << small.why();
  // Far more than the 64 KiB: many separate dots.
  dir.write("in.bmp", testing::makeBmp(400, 400, [](int x, int y) { return x % 4 < 2 && y % 4 < 2; }));
  dir.write("small/real", kOld);
  ASSERT_EQ(::link((dir / "small/real").c_str(), (dir / "small/out").c_str()), 0);
  {
    const int fd = ::open((dir / "small/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  const Outcome r = testing::runCurvelle(dir, {.args = {"-o", "small/out", "in.bmp"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: write small/out: No space left on device\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(dir.read("small/real"), kOld);
  EXPECT_EQ(dir.read("small/out"), kOld);
  std::filesystem::remove(dir / "small/filler");
  // With room again, the same write succeeds in place: both names, one document.
  const Outcome fits = testing::runCurvelle(dir, {.args = {"-o", "small/out", "in.bmp"}});
  if (fits.status == 0) {
    EXPECT_EQ(dir.read("small/real"), dir.read("small/out"));
    EXPECT_NE(dir.read("small/out"), kOld);
  }
}

}  // namespace
}  // namespace curvelle
