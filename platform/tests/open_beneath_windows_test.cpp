// Confined opening on Windows: the names the system reads as something other
// than an entry of the folder, and links leading out.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/open_beneath.h"
#include "platform/paths.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using platform::OpenKind;
using platform::OpenStatus;

namespace {

// A relative name and the status it must give; every lookup here asks for a regular file.
struct Case {
  std::string relative;
  OpenStatus status;
};

// Opens each name beneath the same root and reports the name with any wrong status.
void expectCases(const fs::path& root, const std::vector<Case>& cases) {
  const std::string rootText = platform::utf8FromPath(root);
  for (const Case& c : cases) {
    platform::Opened opened = platform::openBeneath(rootText, c.relative, OpenKind::regularFile);
    EXPECT_EQ(opened.status, c.status) << c.relative;
  }
}

// Either separator and any letter case reach the same entry. Refused are: climbs above the root,
// drive-letter and drive-relative paths, the "\\?\" and "\\.\" prefixes, ":" stream suffixes,
// device names even with an extension, a trailing space or in a subfolder, a trailing dot or space
// on any element, and wildcards. A server-style name loses its leading separators and so is looked
// for beneath the root, where it does not exist.
TEST(OpenBeneathWindows, RefusesNamesThatLeaveTheFolderOrAreNoPlainEntry) {
  platform::test::TempFolder temp;
  const fs::path root = temp.path() / "root";
  fs::create_directories(root / "docs");
  platform::test::writeText(root / "a.md", "inside");
  platform::test::writeText(root / "docs" / "b.md", "inside");
  platform::test::writeText(temp.path() / "secret.md", "outside");
  // The full path of a file outside the root, tried plainly and behind both prefixes.
  const std::string outside = platform::utf8FromPath(temp.path() / "secret.md");
  expectCases(root, {
                        {"a.md", OpenStatus::ok},
                        {"docs\\b.md", OpenStatus::ok},
                        {"A.MD", OpenStatus::ok},  // letter case is not a different file
                        {"DOCS/B.md", OpenStatus::ok},
                        {"..\\secret.md", OpenStatus::refused},
                        {"docs\\..\\..\\secret.md", OpenStatus::refused},
                        {outside, OpenStatus::refused},  // a drive-letter path
                        {"C:secret.md", OpenStatus::refused},
                        {"\\\\?\\" + outside, OpenStatus::refused},
                        {"\\\\.\\" + outside, OpenStatus::refused},
                        // Leading separators are dropped: names beneath the root.
                        {"\\\\localhost\\c$\\secret.md", OpenStatus::missing},
                        {"a.md:stream", OpenStatus::refused},
                        {"a.md::$DATA", OpenStatus::refused},
                        {"CON", OpenStatus::refused},
                        {"nul.md", OpenStatus::refused},
                        {"docs/COM1.txt", OpenStatus::refused},
                        {"LPT1", OpenStatus::refused},
                        {"con .md", OpenStatus::refused},
                        {"a.md.", OpenStatus::refused},
                        {"a.md ", OpenStatus::refused},
                        {"docs./b.md", OpenStatus::refused},
                        {"a?.md", OpenStatus::refused},
                        {"a*.md", OpenStatus::refused},
                    });
}

// A short name reaches a file under a name it does not show (its extension
// cut to three letters): "secret.mdx" as "SECRET~1.MD".
TEST(OpenBeneathWindows, RefusesShortNames) {
  platform::test::TempFolder temp;
  platform::test::writeText(temp.path() / "secret.mdx", "hidden");
  std::wstring longName = (temp.path() / "secret.mdx").wstring();
  std::wstring shortName(MAX_PATH, L'\0');
  // A zero return is a failure; one at or above MAX_PATH is the size the buffer would need. Both,
  // and a short name equal to the long one, mean the file system makes no short names here, so the
  // test is skipped; otherwise the long name opens and the short one is refused.
  DWORD n = GetShortPathNameW(longName.c_str(), shortName.data(), MAX_PATH);
  if (n == 0 || n >= MAX_PATH) GTEST_SKIP() << "the file system gives no short names";
  shortName.resize(n);
  const std::string element = platform::utf8FromPath(fs::path(shortName).filename());
  if (element == "secret.mdx") GTEST_SKIP() << "the file system gives no short names";
  expectCases(temp.path(), {{"secret.mdx", OpenStatus::ok}, {element, OpenStatus::refused}});
}

// The unprivileged flag lets links be made without elevated rights where the system allows it.
// Success is confirmed by the link's attributes, since a call can report success without making
// anything. A file link out and a folder link out are refused, while an absolute link to a file
// inside opens.
TEST(OpenBeneathWindows, FollowsLinksOnlyWhileTheyStayBeneathTheRoot) {
  platform::test::TempFolder temp;
  const fs::path root = temp.path() / "root";
  const fs::path outside = temp.path() / "outside";
  fs::create_directories(root / "docs");
  fs::create_directories(outside);
  platform::test::writeText(root / "a.md", "inside");
  platform::test::writeText(outside / "b.md", "outside");
  auto link = [](const fs::path& target, const fs::path& at, DWORD flags) {
    return CreateSymbolicLinkW(at.c_str(), target.c_str(),
                               flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
  };
  // Wine's CreateSymbolicLinkW reports success and makes nothing.
  if (!link(outside / "b.md", root / "leak.md", 0) ||
      GetFileAttributesW((root / "leak.md").c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  ASSERT_TRUE(link(outside, root / "swapped", SYMBOLIC_LINK_FLAG_DIRECTORY));
  ASSERT_TRUE(link(root / "a.md", root / "inside.md", 0));
  expectCases(root, {
                        {"leak.md", OpenStatus::refused},
                        {"swapped/b.md", OpenStatus::refused},
                        {"inside.md", OpenStatus::ok},
                    });
}

}  // namespace
