// Confined opening: what every system answers alike.
#include "platform/open_beneath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "platform/paths.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using platform::OpenKind;
using platform::OpenStatus;

namespace {

// Reads through readOpened at explicit offsets, bytes.size() being the offset of the next read;
// the 7-byte buffer makes the 8-byte contents below need a second read at offset 7. A zero return
// ends the file, and a negative one gives a text no expected content equals.
std::string readAll(const platform::FileHandle& file) {
  std::string bytes;
  std::array<char, 7> buffer{};  // small, so reading goes on at an offset
  for (;;) {
    long long n = platform::readOpened(file, bytes.size(), buffer.data(), buffer.size());
    if (n <= 0) return n == 0 ? bytes : "<read failed>";
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

TEST(OpenBeneath, PlainNamesOnEverySystem) {
  platform::test::TempFolder temp;
  const fs::path root = temp.path() / "root";
  fs::create_directories(root / "docs" / "deep");
  fs::create_directories(temp.path() / "outside");
  platform::test::writeText(root / "a.md", "inside a");
  platform::test::writeText(root / "docs" / "b.md", "inside b");
  platform::test::writeText(temp.path() / "outside" / "b.md", "outside");

  struct Case {
    std::string relative;
    OpenKind kind;
    OpenStatus status;
    std::string content;  // of a file that opens
  };
  // Dots, doubled separators and a ".." that stays inside are resolved; "" names the root itself,
  // which opens as a folder but is refused as a regular file. Climbing above the root is refused
  // even where the target exists. A folder asked for as a file is refused, yet a file asked for as
  // a folder, or a path through a file, is missing.
  const std::vector<Case> cases{
      {"a.md", OpenKind::regularFile, OpenStatus::ok, "inside a"},
      {"docs/b.md", OpenKind::regularFile, OpenStatus::ok, "inside b"},
      {"./docs//deep/../b.md", OpenKind::regularFile, OpenStatus::ok, "inside b"},
      {"docs", OpenKind::folder, OpenStatus::ok, ""},
      {"", OpenKind::folder, OpenStatus::ok, ""},
      {"../outside/b.md", OpenKind::regularFile, OpenStatus::refused, ""},
      {"docs/../../outside/b.md", OpenKind::regularFile, OpenStatus::refused, ""},
      {"docs", OpenKind::regularFile, OpenStatus::refused, ""},
      {"", OpenKind::regularFile, OpenStatus::refused, ""},
      {"a.md", OpenKind::folder, OpenStatus::missing, ""},
      {"missing.md", OpenKind::regularFile, OpenStatus::missing, ""},
      {"a.md/x", OpenKind::regularFile, OpenStatus::missing, ""},
      {"nowhere/b.md", OpenKind::regularFile, OpenStatus::missing, ""},
  };
  // openBeneath takes the root as UTF-8 text, so the path is converted once for all cases.
  const std::string rootText = platform::utf8FromPath(root);
  for (const Case& c : cases) {
    platform::Opened opened = platform::openBeneath(rootText, c.relative, c.kind);
    EXPECT_EQ(opened.status, c.status) << c.relative;
    EXPECT_EQ(opened.handle.valid(), c.status == OpenStatus::ok) << c.relative;
    // Content and size are compared only for regular files that opened; a refused or missing case
    // has no handle to read.
    if (opened.status == OpenStatus::ok && c.kind == OpenKind::regularFile) {
      EXPECT_EQ(readAll(opened.handle), c.content) << c.relative;
      EXPECT_EQ(platform::openedSize(opened.handle), c.content.size()) << c.relative;
    }
  }
}

// "sub.md" is a folder with a file-like name, so the listing must tell by kind, not by extension;
// the names are sorted because their order is not fixed, and the handle is moved into
// listOpenedFolder.
TEST(OpenBeneath, ListsTheFilesOfAnOpenedFolderButNotItsFolders) {
  platform::test::TempFolder temp;
  fs::create_directories(temp.path() / "sub.md");
  platform::test::writeText(temp.path() / "a.md", "");
  platform::test::writeText(temp.path() / "b.txt", "");
  platform::Opened folder =
      platform::openBeneath(platform::utf8FromPath(temp.path()), "", OpenKind::folder);
  ASSERT_EQ(folder.status, OpenStatus::ok);
  auto names = platform::listOpenedFolder(std::move(folder.handle));
  ASSERT_TRUE(names.has_value());
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a.md", "b.txt"}));
}

// A root that does not exist gives missing rather than refused, and no handle.
TEST(OpenBeneath, AMissingRootOpensNothing) {
  platform::test::TempFolder temp;
  platform::Opened opened = platform::openBeneath(platform::utf8FromPath(temp.path() / "gone"),
                                                  "a.md", OpenKind::regularFile);
  EXPECT_EQ(opened.status, OpenStatus::missing);
  EXPECT_FALSE(opened.handle.valid());
}

}  // namespace
