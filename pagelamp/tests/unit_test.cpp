// Pure parts of the viewer: content types, query encoding, Host check, JSON,
// Markdown conversion and path confinement.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "files.h"
#include "handler/markdown.h"
#include "json.h"
#include "server.h"
#include "viewer_process.h"

namespace fs = std::filesystem;

namespace {

TEST(ContentTypeForPath, FollowsTheLastExtensionInLowerCase) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"a.md", "text/markdown; charset=utf-8"},
      {"docs/A.MARKDOWN", "text/markdown; charset=utf-8"},
      {"img/logo.PNG", "image/png"},
      {"x.jpg", "image/jpeg"},
      {"x.JpEg", "image/jpeg"},
      {"x.gif", "image/gif"},
      {"x.svg", "image/svg+xml"},
      {"x.bmp", "image/bmp"},
      {"x.png.txt", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
      {"noext", "application/octet-stream"},
      {"dir.png/file", "application/octet-stream"},
      {"dir.png\\file", "application/octet-stream"},
      {".png", "image/png"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(pagelamp::contentTypeForPath(path), type) << path;
}

TEST(PageURL, QueryEncodesTheDefaultFile) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"README.md", "http://127.0.0.1:8080/?file=README.md"},
      {"my doc.md", "http://127.0.0.1:8080/?file=my+doc.md"},
      {"a-b_c.d~e", "http://127.0.0.1:8080/?file=a-b_c.d~e"},
      {"docs/x+y&z=1#f?.md", "http://127.0.0.1:8080/?file=docs%2Fx%2By%26z%3D1%23f%3F.md"},
      {"\xe6\x97\xa5.md", "http://127.0.0.1:8080/?file=%E6%97%A5.md"},
      {"C:\\x %.md", "http://127.0.0.1:8080/?file=C%3A%5Cx+%25.md"},
  };
  for (const auto& [file, url] : cases) EXPECT_EQ(pagelamp::pageURL(file), url) << file;
}

TEST(AllowedHost, AcceptsOnlyTheServersOwnLoopbackAddress) {
  for (const char* host : {"127.0.0.1:8080", "localhost:8080", "LocalHost:8080"}) {
    EXPECT_TRUE(pagelamp::allowedHost(host)) << host;
  }
  for (const char* host : {"", "127.0.0.1", "localhost", "127.0.0.1:80", "evil.example:8080",
                           "localhost.evil.example:8080", "[::1]:8080", "127.0.0.1:8080 "}) {
    EXPECT_FALSE(pagelamp::allowedHost(host)) << host;
  }
}

TEST(Json, WritesCompactValidJsonEvenForInvalidUtf8) {
  EXPECT_EQ(pagelamp::joinJSONString({}), "");
  EXPECT_EQ(pagelamp::joinJSONString({"a.md", "b \"q\".md", "c\\d.md"}),
            R"("a.md","b \"q\".md","c\\d.md")");
  EXPECT_EQ(pagelamp::fileListJSON({"x.md"}), R"({"files":["x.md"]})");
  EXPECT_EQ(pagelamp::markdownJSON("<p>a\tb</p>\n"), R"({"html":"<p>a\tb</p>\n"})");

  const std::string broken = "ok \xff \xc3 \xe6\x97 \xc3\xa9 \x01";
  const std::string body = pagelamp::markdownJSON(broken);
  ASSERT_TRUE(nlohmann::json::accept(body)) << body;
  EXPECT_EQ(nlohmann::json::parse(body).at("html").get<std::string>(),
            "ok \uFFFD \uFFFD \uFFFD \xc3\xa9 \x01");
}

TEST(MarkdownToHTML, CommonMarkWithGitHubTablesOnly) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"# Title\n", "<h1>Title</h1>\n"},
      {"<div>\nraw\n</div>\n", "<!-- raw HTML omitted -->\n"},
      {"a <span>b</span>\n", "<p>a <!-- raw HTML omitted -->b<!-- raw HTML omitted --></p>\n"},
      {"| a | b |\n|:--|--:|\n| 1 | 2 |\n",
       "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"right\">b</th>\n</tr>\n</thead>\n"
       "<tbody>\n<tr>\n<td align=\"left\">1</td>\n<td align=\"right\">2</td>\n</tr>\n</tbody>\n</table>\n"},
      {"line one\nline two\n", "<p>line one\nline two</p>\n"},
      {"see https://example.com\n", "<p>see https://example.com</p>\n"},
      {"<https://example.com>\n", "<p><a href=\"https://example.com\">https://example.com</a></p>\n"},
      {"~~gone~~\n", "<p>~~gone~~</p>\n"},
      {"- [ ] task\n", "<ul>\n<li>[ ] task</li>\n</ul>\n"},
      {"[x](javascript:alert(1)) [y](VBScript:x) [z](file:///etc/passwd)\n",
       "<p><a href=\"\">x</a> <a href=\"\">y</a> <a href=\"\">z</a></p>\n"},
      {"![i](data:text/html;base64,PHA+) ![p](data:image/png;base64,iVBO)\n",
       "<p><img src=\"\" alt=\"i\" /> <img src=\"data:image/png;base64,iVBO\" alt=\"p\" /></p>\n"},
      {"", ""},
  };
  for (const auto& [markdown, html] : cases) EXPECT_EQ(handler::MarkdownToHTML(markdown), html) << markdown;
}

// Paths are confined after symbolic links are resolved, and compared exactly.
TEST(IsSafePath, ConfinesCanonicalPathsToTheRoots) {
  pagelamp::test::TempFolder temp;
  const fs::path root = temp.path() / "root";
  const fs::path other = temp.path() / "other";
  fs::create_directories(root / "Docs");
  fs::create_directories(other);
  pagelamp::test::writeText(root / "a.md", "a");
  pagelamp::test::writeText(other / "b.md", "b");
  fs::create_symlink(other / "b.md", root / "link.md");
  fs::create_symlink(other, root / "linkdir");
  fs::create_symlink(root / "a.md", other / "back.md");
  // A root reached through a link still holds its own files.
  fs::create_symlink(root, temp.path() / "rootlink");

  const std::vector<std::string> roots{root.string()};
  const std::string r = root.string();
  const std::vector<std::pair<std::string, bool>> cases{
      {r, true},
      {r + "/a.md", true},
      {r + "/Docs/new.md", true},
      {r + "/Docs/../a.md", true},
      {r + "/../other/b.md", false},
      {r + "/docs/x.md", true},  // a missing element is still inside
      {r + "x/a.md", false},     // a sibling whose name starts with the root's
      {r + "/link.md", false},
      {r + "/linkdir/b.md", false},
      {(other / "back.md").string(), true},
      {(temp.path() / "rootlink" / "a.md").string(), true},
      {"a.md", false},  // relative paths never match an absolute root
      {"/", false},
  };
  for (const auto& [path, safe] : cases) EXPECT_EQ(pagelamp::isSafePath(path, roots), safe) << path;
  EXPECT_TRUE(pagelamp::isSafePath(r + "/a.md", {(temp.path() / "rootlink").string()}));
  EXPECT_FALSE(pagelamp::isSafePath(r + "/a.md", {}));
}

TEST(IsSafePath, ComparesLetterCaseExactlyOnLinux) {
  pagelamp::test::TempFolder temp;
  fs::create_directories(temp.path() / "Docs");
  fs::create_directories(temp.path() / "docs");
  const std::string upper = (temp.path() / "Docs").string();
  EXPECT_TRUE(pagelamp::isSafePath(upper + "/x.md", {upper}));
  EXPECT_FALSE(pagelamp::isSafePath((temp.path() / "docs" / "x.md").string(), {upper}));
}

TEST(FindMarkdownFiles, ListsNonDirectoryMdNamesInByteOrder) {
  pagelamp::test::TempFolder temp;
  for (const char* name : {"notes.md", "Guide.MD", "a.markdown", "b.md.txt", ".md", "Zed.Md", "\xc3\xa9.md"}) {
    pagelamp::test::writeText(temp.path() / name, "x");
  }
  fs::create_directories(temp.path() / "dir.md");
  auto names = pagelamp::findMarkdownFiles(temp.path().string());
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::vector<std::string>{".md", "Guide.MD", "Zed.Md", "notes.md", "\xc3\xa9.md"}));
  EXPECT_FALSE(pagelamp::findMarkdownFiles((temp.path() / "missing").string()).has_value());
}

TEST(CleanPath, IsLexical) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "."},         {"a//b/./c/", "a/b/c"}, {"a/../..", ".."}, {"/../x", "/x"},
      {"/a/b/../c", "/a/c"}, {"./", "."},       {"/", "/"},
  };
  for (const auto& [path, clean] : cases) EXPECT_EQ(pagelamp::cleanPath(path), clean) << path;
  EXPECT_EQ(pagelamp::joinPath("/root", "/etc/x.md"), "/root/etc/x.md");
  EXPECT_EQ(pagelamp::joinPath("/root", "../x.md"), "/x.md");
}

}  // namespace
