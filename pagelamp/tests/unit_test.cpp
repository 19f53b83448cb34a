// Pure parts of the viewer: content types, query encoding, Host check, JSON,
// Markdown conversion and the allowed roots (confinement itself is tested with
// the platform layer).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "conversions.h"
#include "files.h"
#include "handler/markdown.h"
#include "json.h"
#include "server.h"
#include "viewer_process.h"

namespace fs = std::filesystem;

namespace {

// Only the text after the last dot of the last path element picks the type, matched without letter
// case: "x.png.txt" ends in "txt", "archive.tar.gz" in "gz", and names whose last dot comes before
// a slash or backslash give octet-stream. A name that is only ".png" still counts as PNG.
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
  for (const auto& [path, type] : cases)
    EXPECT_EQ(pagelamp::contentTypeForPath(path), type) << path;
}

// The file name goes into the query form-encoded: space becomes '+', letters, digits and "-_.~"
// stay, and every other byte, including '/', '+', '&', '=', '#', '?', '%', ':' and '\\', becomes
// %XX in upper-case hex. Multi-byte UTF-8 is encoded byte by byte, three bytes giving three %XX
// groups.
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

TEST(IsExternalWebLink, OnlyWebLinksLeavingTheViewer) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"https://example.com/x", true},
      {"HTTP://example.com", true},
      {"http://127.0.0.1:8080/?file=a.md", false},
      {"http://127.0.0.1:8080", false},
      {"http://localhost:8080/#x", false},
      {"http://127.0.0.1:80800/", true},
      {"http://127.0.0.1:8080.evil.example/", true},
      {"mailto:x@example.com", false},
      {"about:blank", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& [url, external] : cases)
    EXPECT_EQ(pagelamp::isExternalWebLink(url), external) << url;
}

TEST(Json, WritesCompactValidJsonEvenForInvalidUtf8) {
  // joinJSONString gives the quoted, escaped strings joined by commas with no brackets around
  // them; an empty list gives an empty string.
  EXPECT_EQ(pagelamp::joinJSONString({}), "");
  EXPECT_EQ(pagelamp::joinJSONString({"a.md", "b \"q\".md", "c\\d.md"}),
            R"("a.md","b \"q\".md","c\\d.md")");
  EXPECT_EQ(pagelamp::fileListJSON({"x.md"}), R"({"files":["x.md"]})");
  EXPECT_EQ(pagelamp::markdownJSON("<p>a\tb</p>\n"), R"({"html":"<p>a\tb</p>\n"})");

  // One stray byte, one lone lead byte and one truncated three-byte sequence each become a single
  // U+FFFD, while the valid two-byte sequence and the control byte come back unchanged after
  // parsing, so the control byte must have been escaped for the body to be accepted.
  const std::string broken = "ok \xff \xc3 \xe6\x97 \xc3\xa9 \x01";
  const std::string body = pagelamp::markdownJSON(broken);
  ASSERT_TRUE(nlohmann::json::accept(body)) << body;
  EXPECT_EQ(nlohmann::json::parse(body).at("html").get<std::string>(),
            "ok \uFFFD \uFFFD \uFFFD \xc3\xa9 \x01");
}

TEST(MarkdownToHTML, CommonMarkWithTheGitHubExtensions) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"# Title\n", "<h1>Title</h1>\n"},
      {"<div>\nraw\n</div>\n", "<!-- raw HTML omitted -->\n"},
      {"a <span>b</span>\n", "<p>a <!-- raw HTML omitted -->b<!-- raw HTML omitted --></p>\n"},
      {"| a | b |\n|:--|--:|\n| 1 | 2 |\n",
       "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th "
       "align=\"right\">b</th>\n</tr>\n</thead>\n"
       "<tbody>\n<tr>\n<td align=\"left\">1</td>\n<td "
       "align=\"right\">2</td>\n</tr>\n</tbody>\n</table>\n"},
      {"line one\nline two\n", "<p>line one\nline two</p>\n"},
      {"see https://example.com and www.example.org.\n",
       "<p>see <a href=\"https://example.com\">https://example.com</a> and "
       "<a href=\"http://www.example.org\">www.example.org</a>.</p>\n"},
      {"javascript:alert(1) data:text/html,x\n", "<p>javascript:alert(1) data:text/html,x</p>\n"},
      {"<https://example.com>\n",
       "<p><a href=\"https://example.com\">https://example.com</a></p>\n"},
      {"~~gone~~\n", "<p><del>gone</del></p>\n"},
      {"- [ ] task\n- [x] done\n",
       "<ul>\n<li><input type=\"checkbox\" disabled=\"\" /> task</li>\n"
       "<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> done</li>\n</ul>\n"},
      {"[x](javascript:alert(1)) [y](VBScript:x) [z](file:///etc/passwd)\n",
       "<p><a href=\"\">x</a> <a href=\"\">y</a> <a href=\"\">z</a></p>\n"},
      {"![i](data:text/html;base64,PHA+) ![p](data:image/png;base64,iVBO)\n",
       "<p><img src=\"\" alt=\"i\" /> <img src=\"data:image/png;base64,iVBO\" alt=\"p\" /></p>\n"},
      {"a[^1]\n\n[^1]: n\n",
       "<p>a<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\" "
       "data-footnote-ref>1</a></sup></p>\n<section class=\"footnotes\" data-footnotes>\n<ol>\n"
       "<li id=\"fn-1\">\n<p>n <a href=\"#fnref-1\" class=\"footnote-backref\" "
       "data-footnote-backref aria-label=\"Back to content\">\u21a9</a></p>\n</li>\n</ol>\n"
       "</section>\n"},
      {"", ""},
  };
  for (const auto& [markdown, html] : cases)
    EXPECT_EQ(handler::MarkdownToHTML(markdown), html) << markdown;
}

TEST(MarkdownToHTMLWithin, GivesUpOnInputsOfQuadraticCost) {
  const std::string plain = "# Title\n\n- [x] done\n";
  // Within generous limits the result must equal the unbounded converter's output.
  EXPECT_EQ(handler::MarkdownToHTMLWithin(plain, std::chrono::seconds(30), std::chrono::seconds(60),
                                          std::size_t{1} << 30),
            handler::MarkdownToHTML(plain));
  // A long run of unclosed image brackets takes the converter tens of seconds.
  std::string brackets;
  // 50000 repetitions of the 6-byte "![[]()" make 300000 bytes of unclosed image brackets.
  for (int i = 0; i < 50000; ++i) brackets += "![[]()";
  // Processor time ends it, and wall time when the machine is too busy to get there.
  EXPECT_EQ(handler::MarkdownToHTMLWithin(brackets, std::chrono::seconds(1),
                                          std::chrono::seconds(60), std::size_t{1} << 30),
            std::nullopt);
  // Here the 300 ms wall clock ends the conversion long before its 60 s of processor time.
  EXPECT_EQ(handler::MarkdownToHTMLWithin(brackets, std::chrono::seconds(60),
                                          std::chrono::milliseconds(300), std::size_t{1} << 30),
            std::nullopt);
}

// The converter's memory cap is its own: a caller that has grown large first
// (here by reserving address space) gives it no more room.
TEST(MarkdownToHTMLWithin, MemoryCapIsTheChildsOwnWhateverTheCallersSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's reservations leave no address-space cap";
#else
  // Reserving 8 GiB with PROT_NONE and MAP_NORESERVE grows this process's address space without
  // using memory, so the cap below, 128 MiB, is far smaller than the caller when the child starts.
  constexpr std::size_t grown = std::size_t{8} << 30;
  void* reserved =
      mmap(nullptr, grown, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);
  constexpr std::size_t cap = std::size_t{128} << 20;
  const std::string small = "# Small\n\n- item\n";
  EXPECT_EQ(
      handler::MarkdownToHTMLWithin(small, std::chrono::seconds(30), std::chrono::seconds(60), cap),
      handler::MarkdownToHTML(small));
  // Some three hundred megabytes of list items.
  std::string items;
  // A million empty items of 3 bytes each; with 30 s and 60 s of time, the nullopt expected here
  // comes from the memory cap.
  for (int i = 0; i < 1000000; ++i) items += "- \n";
  EXPECT_EQ(
      handler::MarkdownToHTMLWithin(items, std::chrono::seconds(30), std::chrono::seconds(60), cap),
      std::nullopt);
  munmap(reserved, grown);
#endif
}

// Turns for conversions, with a stand-in converter that takes as long as told.
TEST(Conversions, OneAtATimePerSlotInOrderSharedByEqualDocumentsAndBoundedInWaiting) {
  using namespace std::chrono_literals;
  using pagelamp::Clock;
  using pagelamp::ConversionOutcome;
  // Counts calls into the converter, so the test can tell how many conversions really ran.
  std::atomic<int> started{0};
  // The converter sleeps 300 ms so that calls overlap, ignores its milliseconds argument, and
  // answers nullopt for "bomb", which convert reports as tooComplex.
  pagelamp::Conversions conversions(
      1, 2, [&started](std::string_view document, std::chrono::milliseconds) {
        ++started;
        std::this_thread::sleep_for(300ms);
        if (document == "bomb") return std::optional<std::string>();
        return std::optional<std::string>("<p>" + std::string(document) + "</p>");
      });
  // Turns a wait into a deadline on pagelamp's Clock; convert's first deadline bounds how long a
  // call may wait for its turn, as turnWithin shows below.
  const auto later = [](auto wait) { return Clock::now() + wait; };

  // Three asking for one document at once: one conversion, one answer for all.
  std::vector<std::thread> threads;
  std::vector<pagelamp::ConversionResult> results(3);
  // All three threads ask for "bomb" together; started must end at 1 and each gets tooComplex, so
  // a failed outcome is shared like a converted one.
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back(
        [&, i] { results[i] = conversions.convert("bomb", later(5s), later(10s)); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(started, 1);
  for (const auto& result : results) EXPECT_EQ(result.outcome, ConversionOutcome::tooComplex);

  // One slot, two may wait: of four different documents at once, the fourth is
  // turned away at once, and one whose turn cannot come in time is busy too.
  threads.clear();
  started = 0;
  std::vector<std::string> documents{"a", "b", "c", "d"};
  // Worked through: a arrives at 0 and converts until about 300 ms, b arrives at 50 and would run
  // from 300 to 600 ms, c arrives at 100 with a turn deadline near 200 ms that falls before its
  // turn, and d arrives at 150 while one slot converts and two wait.
  std::vector<std::chrono::milliseconds> turnWithin{5000ms, 5000ms, 100ms, 5000ms};
  results.assign(4, {});
  std::vector<Clock::duration> took(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      auto start = Clock::now();
      results[i] = conversions.convert(documents[i], later(turnWithin[i]), later(10s));
      took[i] = Clock::now() - start;
    });
    // The 50 ms gaps fix the order in which the four reach convert.
    std::this_thread::sleep_for(50ms);  // arrive in this order
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(results[0].outcome, ConversionOutcome::converted);
  EXPECT_EQ(results[0].html, "<p>a</p>");
  EXPECT_EQ(results[1].outcome, ConversionOutcome::converted);
  EXPECT_EQ(results[2].outcome, ConversionOutcome::busy);  // its turn would come after b's
  EXPECT_EQ(results[3].outcome, ConversionOutcome::busy);  // a converting, b and c waiting
  // Being turned away because the queue is full must not wait for any deadline.
  EXPECT_LT(took[3], 200ms);
  // Only a and b reach the converter; c and d never start one.
  EXPECT_EQ(started, 2);
}

TEST(ReadOpenedFile, RefusesMoreThanTheLimit) {
  pagelamp::test::TempFolder temp;
  pagelamp::test::writeText(temp.path() / "f.md", std::string(1000, 'x'));
  // The file is opened through openBeneath, confined to the temporary folder, and its status must
  // be ok before the handle is read.
  pagelamp::Opened opened =
      pagelamp::openBeneath(temp.path().string(), "f.md", pagelamp::OpenKind::regularFile);
  ASSERT_EQ(opened.status, pagelamp::OpenStatus::ok);
  bool tooLarge = false;
  // The limit is inclusive: a 1000-byte file is returned whole at limit 1000, and at 999 nothing
  // is returned and tooLarge is set.
  EXPECT_EQ(pagelamp::readOpenedFile(opened.handle, 1000, tooLarge)->size(), 1000u);
  EXPECT_FALSE(tooLarge);
  EXPECT_FALSE(pagelamp::readOpenedFile(opened.handle, 999, tooLarge).has_value());
  EXPECT_TRUE(tooLarge);
}

// A root matches only as whole path elements, so "/w/docsx" does not fall under "/w/docs"; the
// root itself gives an empty rest, the rest carries no leading slash, letter case must agree, and
// a relative path matches no root.
TEST(RootAndRest, MapsAbsolutePathsToTheFirstRootHoldingThem) {
  const std::vector<std::string> roots{"/w/docs", "/opt/app"};
  using Place = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(pagelamp::rootAndRest("/w/docs/a/b.md", roots), Place({"/w/docs", "a/b.md"}));
  EXPECT_EQ(pagelamp::rootAndRest("/w/docs", roots), Place({"/w/docs", ""}));
  EXPECT_EQ(pagelamp::rootAndRest("/opt/app/x.md", roots), Place({"/opt/app", "x.md"}));
  EXPECT_EQ(pagelamp::rootAndRest("/w/docsx/a.md", roots), std::nullopt);
  EXPECT_EQ(pagelamp::rootAndRest("/w/Docs/a.md", roots),
            std::nullopt);  // letter case counts on Linux
  EXPECT_EQ(pagelamp::rootAndRest("a.md", roots), std::nullopt);
}

// Names ending ".md" in any letter case are kept, ".md" itself included, while ".markdown",
// "b.md.txt" and the folder "dir.md" are not; the order is by bytes, so upper-case names precede
// lower-case ones and the name starting with a non-ASCII byte comes last.
TEST(FindMarkdownFiles, ListsNonDirectoryMdNamesInByteOrder) {
  pagelamp::test::TempFolder temp;
  for (const char* name :
       {"notes.md", "Guide.MD", "a.markdown", "b.md.txt", ".md", "Zed.Md", "\xc3\xa9.md"}) {
    pagelamp::test::writeText(temp.path() / name, "x");
  }
  fs::create_directories(temp.path() / "dir.md");
  auto names = pagelamp::findMarkdownFiles(temp.path().string());
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names,
            (std::vector<std::string>{".md", "Guide.MD", "Zed.Md", "notes.md", "\xc3\xa9.md"}));
  // A folder that does not exist gives nullopt rather than an empty list.
  EXPECT_FALSE(pagelamp::findMarkdownFiles((temp.path() / "missing").string()).has_value());
}

// Cleaning uses the text alone, not the file system: empty becomes ".", repeated slashes, "."
// elements and trailing slashes go, ".." removes the element before it, stays at the front of a
// relative path ("a/../.." gives ".."), and is dropped at the root ("/../x" gives "/x").
TEST(CleanPath, IsLexical) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "."},       {"a//b/./c/", "a/b/c"}, {"a/../..", ".."},
      {"/../x", "/x"}, {"/a/b/../c", "/a/c"},  {"./", "."},
      {"/", "/"},
  };
  for (const auto& [path, clean] : cases) EXPECT_EQ(pagelamp::cleanPath(path), clean) << path;
  // joinPath treats the second part as relative even when it starts with '/', then cleans the
  // joined text, so "../x.md" on "/root" gives "/x.md".
  EXPECT_EQ(pagelamp::joinPath("/root", "/etc/x.md"), "/root/etc/x.md");
  EXPECT_EQ(pagelamp::joinPath("/root", "../x.md"), "/x.md");
}

}  // namespace
