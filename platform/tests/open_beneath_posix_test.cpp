// Confined opening on POSIX systems: links and special files, through the
// kernel's own confinement and through the element-by-element walk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/open_beneath.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using platform::OpenKind;
using platform::OpenStatus;

namespace {

using OpenFunction = platform::Opened (*)(const std::string&, const std::string&, OpenKind);

struct Opener {
  const char* name;
  OpenFunction open;
};

void PrintTo(const Opener& opener, std::ostream* out) { *out << opener.name; }

class OpenBeneathLinks : public ::testing::TestWithParam<Opener> {};

// What is opened is decided on the open descriptor, so these cases need no timing:
// the states a swap would produce are set up directly.
TEST_P(OpenBeneathLinks, FollowsOnlyRelativeLinksThatStayBeneathTheRoot) {
  platform::test::TempFolder temp;
  const fs::path root = temp.path() / "root";
  const fs::path outside = temp.path() / "outside";
  fs::create_directories(root / "docs");
  fs::create_directories(outside);
  platform::test::writeText(root / "a.md", "inside");
  platform::test::writeText(root / "docs" / "b.md", "inside");
  platform::test::writeText(outside / "secret.md", "outside");
  platform::test::writeText(outside / "b.md", "outside");
  // The last element a link to a file outside.
  fs::create_symlink(outside / "secret.md", root / "docs" / "leak.md");
  fs::create_symlink("../../outside/secret.md", root / "docs" / "relleak.md");
  // A folder swapped for a link to outside, holding a file of the same name.
  fs::create_symlink(outside, root / "swapped");
  fs::create_symlink("../outside", root / "relswapped");
  // Links that stay inside, and an absolute one that does too.
  fs::create_symlink("../a.md", root / "docs" / "up.md");
  fs::create_symlink("docs", root / "docsalias");
  fs::create_symlink(root / "a.md", root / "absolute-inside.md");
  fs::create_symlink("loop.md", root / "loop.md");
  ASSERT_EQ(mkfifo((root / "pipe.md").c_str(), 0644), 0);

  struct Case {
    std::string relative;
    OpenKind kind;
    OpenStatus status;
  };
  const std::vector<Case> cases{
      {"docs/up.md", OpenKind::regularFile, OpenStatus::ok},
      {"docsalias/b.md", OpenKind::regularFile, OpenStatus::ok},
      {"docs/leak.md", OpenKind::regularFile, OpenStatus::refused},
      {"docs/relleak.md", OpenKind::regularFile, OpenStatus::refused},
      {"swapped/b.md", OpenKind::regularFile, OpenStatus::refused},
      {"relswapped/b.md", OpenKind::regularFile, OpenStatus::refused},
      {"swapped", OpenKind::folder, OpenStatus::refused},
      {"absolute-inside.md", OpenKind::regularFile, OpenStatus::refused},
      {"loop.md", OpenKind::regularFile, OpenStatus::refused},
      {"pipe.md", OpenKind::regularFile, OpenStatus::refused},
  };
  for (const Case& c : cases) {
    platform::Opened opened = GetParam().open(root.string(), c.relative, c.kind);
    EXPECT_EQ(opened.status, c.status) << c.relative;
    EXPECT_EQ(opened.handle.valid(), c.status == OpenStatus::ok) << c.relative;
  }
}

INSTANTIATE_TEST_SUITE_P(Both, OpenBeneathLinks,
                         ::testing::Values(Opener{"kernel", &platform::openBeneath},
                                           Opener{"walk", &platform::detail::openBeneathByWalk}),
                         [](const ::testing::TestParamInfo<Opener>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
