// Documents are the same bytes whether curvelle may use one processor or all.
#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <string>
#include <vector>

#include "run_program.h"

namespace curvelle {
namespace {

using testing::makeBmp;
using testing::runCurvelle;
using testing::ScratchDir;

// Many rings and bars of varied sizes: hundreds of paths for the curve stages.
std::string busyBmp(int seed) {
  return makeBmp(420, 300, [seed](int x, int y) {
    const double cx = (x % 30) - 14.5;
    const double cy = (y % 30) - 14.5;
    const double r = std::hypot(cx, cy);
    const int cell = (x / 30) * 7 + (y / 30) * 3 + seed;
    const double outer = 6 + cell % 8;
    return (r < outer && r > outer - 3 - cell % 3) || (cell % 5 == 0 && std::abs(cx - cy) < 1.5);
  });
}

// Restores the test process's processor set when it goes out of scope; a
// child started meanwhile inherits the narrowed set.
class OneProcessor {
 public:
  OneProcessor() {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneProcessor() { sched_setaffinity(0, sizeof saved_, &saved_); }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t saved_{};
};

// The documents written for the inputs named in args, in order.
std::vector<std::string> traceAll(const std::vector<std::string>& args, int files) {
  const ScratchDir dir;
  for (int i = 0; i < files; ++i) dir.write("in" + std::to_string(i) + ".bmp", busyBmp(i));
  const testing::Outcome r = runCurvelle(dir, {args});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> outputs;
  for (int i = 0; i < files; ++i) {
    const std::string name = "in" + std::to_string(i) + ".svg";
    outputs.push_back(dir.exists(name) ? dir.read(name) : std::string());
  }
  return outputs;
}

TEST(ThreadCount, DocumentsAreIdenticalOnOneProcessorAndOnAll) {
  struct Case {
    std::vector<std::string> flags;
    int files;  // one file: parallel curve stages; several: parallel jobs as well
  };
  for (const Case& c : {Case{{}, 1}, Case{{}, 4}, Case{{"-C"}, 1}, Case{{"-C"}, 3},
                        Case{{"-n", "-t", "0", "-z", "6"}, 2}}) {
    std::vector<std::string> args = c.flags;
    for (int i = 0; i < c.files; ++i) args.push_back("in" + std::to_string(i) + ".bmp");
    std::vector<std::string> alone;
    {
      const OneProcessor pin;
      alone = traceAll(args, c.files);
    }
    const std::vector<std::string> all = traceAll(args, c.files);
    for (size_t i = 0; i < all.size(); ++i) {
      EXPECT_GT(all[i].size(), 1000U) << i;
      EXPECT_EQ(alone[i], all[i]) << "file " << i << " of " << args.back();
    }
  }
}

}  // namespace
}  // namespace curvelle
