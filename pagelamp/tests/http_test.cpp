// The real viewer on 127.0.0.1:8080, started without a display so it falls back to
// a stand-in browser opener; its answers are checked over HTTP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "viewer_process.h"

namespace fs = std::filesystem;
using pagelamp::test::readText;
using pagelamp::test::TempFolder;
using pagelamp::test::ViewerProcess;
using pagelamp::test::writeText;

namespace {

// Tests compare whole outputs, so this line must match the viewer's first stdout line byte for
// byte once it holds the port.
const std::string listening = "Pagelamp listening on http://127.0.0.1:8080\n";
const std::string opened = "Opened default browser: ";
const std::string noDocument = "エラー: 表示対象の Markdown ファイル (.md) が見つかりません。\n";
// Expected stderr whenever no web view can be made, as happens here with the display variables
// removed. It ends with the text createWebView gives for a null window.
const std::string noWindow =
    "WebView の初期化に失敗したため、OS 既定のブラウザで開きます: webview initialization returned "
    "nil\n";
// The type of every plain-text answer, including the error answers.
const std::string textType = "text/plain; charset=utf-8";
const std::string jsonType = "application/json";

// A test area: work/ is the viewer's working directory, bin/ holds a stand-in
// xdg-open that records the URL it is given in capture/opened.txt and then stays
// running for longer than tests wait, so a viewer that waited for it would fail.
struct Area {
  // Declared before the paths, and members are initialized in declaration order, so work, capture
  // and bin can be built from its path.
  TempFolder temp;
  fs::path work = temp.path() / "work";
  fs::path capture = temp.path() / "capture";
  fs::path bin = temp.path() / "bin";

  Area() {
    fs::create_directories(work);
    fs::create_directories(capture);
    // $$ is the shell's pid, and exec keeps it for sleep, so the pid file names the sleeping
    // process that the destructor ends. printf '%s' writes the URL with no trailing newline, so
    // openedURL can compare it exactly.
    writeText(bin / "xdg-open", "#!/bin/sh\necho $$ > '" + (capture / "opener.pid").string() +
                                    "'\n" + "printf '%s' \"$1\" > '" +
                                    (capture / "opened.txt").string() + "'\n" + "exec sleep 60\n");
    // Execute permission lets the viewer's PATH lookup run the script.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  }

  // Stops the lingering opener so it does not outlive the test; when readText gives an empty
  // string, nothing is signalled.
  ~Area() {
    std::string pid = readText(capture / "opener.pid");
    if (!pid.empty()) kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
  }

  std::string openedURL() const {
    // Waits at most 200 × 50 ms = 10 s for the script to write the file.
    for (int i = 0; i < 200 && !fs::exists(capture / "opened.txt"); ++i) usleep(50000);
    return readText(capture / "opened.txt");
  }
};

// A viewer without a display; path is the PATH it gets.
std::unique_ptr<ViewerProcess> startViewer(const Area& area, const std::vector<std::string>& args,
                                           const std::string& path) {
  // With both display variables unset, the viewer cannot make a web view and takes its browser
  // path, which is what these tests observe.
  return std::make_unique<ViewerProcess>(
      area.work, args,
      std::map<std::string, std::optional<std::string>>{
          {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"PATH", path}},
      area.capture);
}

// The "Opened default browser" line comes after the listening line, so once it is seen the server
// answers requests. The check is an EXPECT because an ASSERT cannot return from a function that
// returns a value, so callers test HasFailure themselves.
std::unique_ptr<ViewerProcess> startServing(const Area& area,
                                            const std::vector<std::string>& args = {}) {
  // bin comes first in PATH, so the viewer's xdg-open lookup finds the recording script before any
  // system one.
  auto viewer = startViewer(area, args, area.bin.string() + ":/usr/bin:/bin");
  EXPECT_TRUE(viewer->waitForOutput(opened))
      << "stdout: " << viewer->out() << "\nstderr: " << viewer->err();
  return viewer;
}

// A viewer serving the work folder with README.md and these files (name, content).
std::unique_ptr<ViewerProcess> serveFiles(
    const Area& area, const std::vector<std::pair<std::string, std::string>>& files = {}) {
  // A README.md is always written so there is a default document; a passed file with the same name
  // replaces it.
  writeText(area.work / "README.md", "# Readme\n");
  for (const auto& [name, content] : files) writeText(area.work / name, content);
  return startServing(area);
}

struct Answer {
  int status = 0;
  std::string type;
  std::string body;
};

// "POST" sends an empty body, "BODY" sends a POST with a 3-byte body to provoke refusal, and any
// other method sends a GET. A connection failure comes back as status -1 with the library's error
// text in the body.
Answer request(const std::string& method, const std::string& target,
               const std::string& host = "127.0.0.1:8080") {
  httplib::Client client("127.0.0.1", 8080);
  // Targets go out exactly as written, so %2F and %00 reach the server undecoded by the client.
  client.set_url_encode(false);
  httplib::Headers headers{{"Host", host}};
  httplib::Result result = method == "POST" ? client.Post(target.c_str(), headers, "", "text/plain")
                           : method == "BODY"
                               ? client.Post(target.c_str(), headers, "x=1", "text/plain")
                               : client.Get(target.c_str(), headers);
  if (!result) return Answer{-1, "", "no answer: " + httplib::to_string(result.error())};
  return Answer{result->status, result->get_header_value("Content-Type"), result->body};
}

class ViewerHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test talks to the fixed port 8080, so a listener already there would answer in the
    // viewer's place; the test fails at once instead.
    if (auto why = pagelamp::test::portTaken()) FAIL() << *why;
  }
};

// The readme's expected conversion shows the converter's settings: raw HTML becomes a comment, a
// bare URL becomes a link, ~~ becomes del and the pipe table becomes a table. Many routes that
// land on README.md expect this same body.
const std::string readmeJSON =
    R"({"html":"<h1>Readme</h1>\n<!-- raw HTML omitted -->\n<p>See <a href=\"https://example.com\">https://example.com</a> and <del>old</del>.</p>\n)"
    R"(<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n"})";

TEST_F(ViewerHttp, RoutesAnswerWithExactStatusTypeAndBody) {
  Area area;
  const std::string readme =
      "# Readme\n\n<div>raw</div>\n\nSee https://example.com and ~~old~~.\n\n| a | b "
      "|\n|---|---|\n| 1 | 2 |\n";
  // The explicit length of 10 keeps the two NUL bytes at the end, so the served body must carry
  // them unchanged.
  const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
  writeText(area.work / "README.md", readme);
  writeText(area.work / "notes.md", "notes\n");
  // Bytes that are not valid UTF-8; the expected JSON shows each one replaced by U+FFFD.
  writeText(area.work / "bad.md", "caf\xe9 \xff\n");
  // An upper-case extension still gets image/png, so type detection ignores case.
  writeText(area.work / "img" / "logo.PNG", png);
  writeText(area.work / "data.bin", "bytes");
  // A folder with a Markdown name must be refused as not a regular file and must stay out of the
  // list.
  fs::create_directories(area.work / "sub.md");
  fs::create_directories(area.work / "empty");
  writeText(area.temp.path() / "outside.md", "# Outside\n");
  writeText(area.temp.path() / "outside-dir" / "x.md", "# X\n");
  // Names inside the working directory that lead elsewhere or are not regular files.
  fs::create_directories(area.work / "tricky");
  // These links cover the cases below: an absolute link out of the tree, a linked outside folder,
  // an absolute link back inside, a relative link beneath the root, and a path that leaves through
  // outdir and comes back through back.md. Only the relative one is followed.
  fs::create_symlink(area.temp.path() / "outside.md", area.work / "tricky" / "escape.md");
  fs::create_symlink(area.temp.path() / "outside-dir", area.work / "tricky" / "outdir");
  fs::create_symlink(area.work / "README.md", area.work / "tricky" / "inner.md");
  fs::create_symlink("../README.md", area.work / "tricky" / "relative.md");
  fs::create_symlink(area.work / "README.md", area.temp.path() / "outside-dir" / "back.md");
  // A FIFO is not a regular file; opening one for reading could block until a writer appears, so
  // it must be refused.
  ASSERT_EQ(mkfifo((area.work / "tricky" / "pipe.md").c_str(), 0644), 0);

  // startServing only records failures, so the test stops here if the viewer did not come up.
  auto viewer = startServing(area);
  ASSERT_FALSE(HasFailure());

  // Expected page bodies are read from this folder, so the built-in pages must equal its files
  // byte for byte.
  const std::string staticDir = PAGELAMP_STATIC_DIR;
  const std::string outsideAbs = (area.temp.path() / "outside.md").string();
  const std::string readmeAbs = (area.work / "README.md").string();
  struct Case {
    std::string method, target, host;
    int status;
    std::string type, body;
  };
  const std::string own = "127.0.0.1:8080";
  const std::vector<Case> cases{
      // /api/markdown
      {"GET", "/api/markdown", own, 200, jsonType, readmeJSON},
      {"GET", "/api/markdown?file=", own, 200, jsonType, readmeJSON},
      {"POST", "/api/markdown?file=README.md", own, 200, jsonType, readmeJSON},
      {"GET", "/api/markdown?file=" + readmeAbs, own, 200, jsonType, readmeJSON},
      // Links are followed only while relative and beneath the root.
      {"GET", "/api/markdown?file=tricky%2Finner.md", own, 400, textType, "Invalid file path\n"},
      {"GET", "/api/markdown?file=tricky/outdir/back.md", own, 400, textType,
       "Invalid file path\n"},
      {"GET", "/api/markdown?file=tricky/relative.md", own, 200, jsonType, readmeJSON},
      {"GET", "/api/markdown?file=notes.md&file=README.md", own, 200, jsonType,
       R"({"html":"<p>notes</p>\n"})"},
      {"GET", "/api/markdown?file=bad.md", own, 200, jsonType,
       "{\"html\":\"<p>caf\uFFFD \uFFFD</p>\\n\"}"},
      {"GET", "/api/markdown?file=missing.md", own, 400, textType, "Invalid file path\n"},
      {"GET", "/api/markdown?file=..%2Foutside.md", own, 400, textType, "Invalid file path\n"},
      {"GET", "/api/markdown?file=" + outsideAbs, own, 400, textType, "Invalid file path\n"},
      {"GET", "/api/markdown?file=tricky/escape.md", own, 400, textType, "Invalid file path\n"},
      {"GET", "/api/markdown?file=tricky/outdir/x.md", own, 400, textType, "Invalid file path\n"},
      {"GET", "/api/markdown?file=tricky/pipe.md", own, 400, textType, "Invalid file path\n"},
      {"GET", "/api/markdown?file=sub.md", own, 400, textType, "Invalid file path\n"},
      {"GET", "/api/markdown?file=README.md%00.png", own, 400, textType, "Invalid file path\n"},
      // /api/file
      {"GET", "/api/file", own, 400, textType, "Missing file parameter\n"},
      {"GET", "/api/file?file=", own, 400, textType, "Missing file parameter\n"},
      {"GET", "/api/file?file=img/logo.PNG", own, 200, "image/png", png},
      {"GET", "/api/file?file=img%2Flogo.PNG", own, 200, "image/png", png},
      {"POST", "/api/file?file=README.md", own, 200, "text/markdown; charset=utf-8", readme},
      // Only the types a document shows, whether the file exists or not.
      {"GET", "/api/file?file=data.bin", own, 403, textType, "Forbidden\n"},
      {"GET", "/api/file?file=nothing.exe", own, 403, textType, "Forbidden\n"},
      {"GET", "/api/file?file=../outside.md", own, 400, textType, "Invalid file path\n"},
      {"GET", "/api/file?file=tricky/escape.md", own, 400, textType, "Invalid file path\n"},
      {"GET", "/api/file?file=img", own, 403, textType, "Forbidden\n"},
      {"GET", "/api/file?file=README.md%00.png", own, 400, textType, "Invalid file path\n"},
      // /api/list
      {"GET", "/api/list", own, 200, jsonType, R"({"files":["README.md","bad.md","notes.md"]})"},
      {"GET", "/api/list?file=tricky/inner.md", own, 200, jsonType,
       R"({"files":["escape.md","inner.md","pipe.md","relative.md"]})"},
      {"GET", "/api/list?file=empty/missing.md", own, 200, jsonType, R"({"files":["missing.md"]})"},
      {"GET", "/api/list?file=..%2Foutside-dir%2Fx.md", own, 500, textType,
       "Failed to read directory\n"},
      {"GET", "/api/list?file=tricky/outdir/x.md", own, 500, textType,
       "Failed to read directory\n"},
      {"GET", "/api/list?file=tricky/outdir/back.md", own, 500, textType,
       "Failed to read directory\n"},
      {"GET", "/api/list?file=nowhere/x.md", own, 500, textType, "Failed to read directory\n"},
      // page files
      {"GET", "/", own, 200, "text/html; charset=utf-8", readText(staticDir + "/index.html")},
      {"GET", "/?file=README.md", own, 200, "text/html; charset=utf-8",
       readText(staticDir + "/index.html")},
      {"GET", "/style.css?v=2", own, 200, "text/css; charset=utf-8",
       readText(staticDir + "/style.css")},
      {"POST", "/viewer.js?v=2", own, 200, "text/javascript; charset=utf-8",
       readText(staticDir + "/viewer.js")},
      {"GET", "/other.html", own, 404, textType, "404 page not found\n"},
      // No route takes a body.
      {"BODY", "/api/markdown?file=README.md", own, 413, textType, "Payload Too Large\n"},
      {"BODY", "/", own, 413, textType, "Payload Too Large\n"},
      {"GET", "/api/unknown", own, 404, textType, "404 page not found\n"},
      // Host header
      {"GET", "/api/markdown", "localhost:8080", 200, jsonType, readmeJSON},
      {"GET", "/api/markdown", "evil.example:8080", 403, textType, "Forbidden\n"},
      {"GET", "/api/file?file=README.md", "evil.example", 403, textType, "Forbidden\n"},
      {"GET", "/", "127.0.0.1:9090", 403, textType, "Forbidden\n"},
  };
  for (const Case& c : cases) {
    // All cases share one test, so the trace labels each failure with its method, target and Host.
    SCOPED_TRACE(c.method + " " + c.target + " Host: " + c.host);
    Answer answer = request(c.method, c.target, c.host);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.type, c.type);
    EXPECT_EQ(answer.body, c.body);
  }
}

TEST_F(ViewerHttp, UnreadableResolvedFileIsNotFound) {
  // Mode 000 does not stop root from reading, so the case cannot arise for root.
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  Area area;
  writeText(area.work / "README.md", "# Readme\n");
  writeText(area.work / "locked.md", "secret\n");
  fs::permissions(area.work / "locked.md", fs::perms::none);
  auto viewer = startServing(area);
  ASSERT_FALSE(HasFailure());
  // A file whose path is accepted but which cannot be opened gets 404 "File not found" on both
  // routes, unlike the 400 of a refused path.
  for (const std::string route : {"/api/markdown", "/api/file"}) {
    Answer answer = request("GET", route + "?file=locked.md");
    EXPECT_EQ(answer.status, 404) << route;
    EXPECT_EQ(answer.body, "File not found\n") << route;
  }
}

// In the first two cases the chosen default is the name first in byte order, and a .MD ending
// counts as Markdown. The last case shows an argument overriding that choice and a second argument
// being ignored. The query follows queryEscape: '/' becomes %2F, space becomes '+', ü's two bytes
// become %C3%BC and & becomes %26.
TEST_F(ViewerHttp, DefaultDocumentOpensInTheBrowserPage) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> args;
    std::string url;
    std::string html;  // /api/markdown without a file
  };
  const std::vector<Case> cases{
      {{"notes.md", "Guide.MD", "zeta.markdown"},
       {},
       "http://127.0.0.1:8080/?file=Guide.MD",
       R"({"html":"<h1>Guide.MD</h1>\n"})"},
      {{"b.md", "README.md"},
       {},
       "http://127.0.0.1:8080/?file=README.md",
       R"({"html":"<h1>README.md</h1>\n"})"},
      {{"my doc.md"},
       {},
       "http://127.0.0.1:8080/?file=my+doc.md",
       R"({"html":"<h1>my doc.md</h1>\n"})"},
      {{"docs/\xc3\xbc x&y.md", "README.md"},
       {"docs/\xc3\xbc x&y.md", "ignored.md"},
       "http://127.0.0.1:8080/?file=docs%2F%C3%BC+x%26y.md",
       "{\"html\":\"<h1>docs/\xc3\xbc x&amp;y.md</h1>\\n\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Area area;
    // Each file's heading is its own name, so the converted html shows which file was served.
    for (const std::string& file : c.files) writeText(area.work / file, "# " + file + "\n");
    auto viewer = startServing(area, c.args);
    // HasFailure covers the whole test, so once any case fails, the remaining cases are skipped.
    if (HasFailure()) return;
    // The output must hold exactly these two lines, with nothing between or after them.
    EXPECT_EQ(viewer->out(), listening + opened + c.url + "\n");
    EXPECT_EQ(viewer->err(), noWindow);
    EXPECT_EQ(area.openedURL(), c.url);
    // The document served by default must be the same one whose URL was opened.
    EXPECT_EQ(request("GET", "/api/markdown").body, c.html);
  }
}

// With no Markdown file, folder.md is a folder and does not count, and the viewer exits before
// listening, so stdout is empty. With PATH set to a missing folder, the viewer has already printed
// its listening line when the xdg-open lookup fails.
TEST_F(ViewerHttp, StartUpFailuresPrintTheirMessageAndExitWithOne) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::string path;  // PATH of the viewer; "" = with the stand-in opener
    std::string out, err;
  };
  const std::vector<Case> cases{
      {"no Markdown file", {"notes.txt", "folder.md/x.txt"}, "", "", noDocument},
      {"no browser opener",
       {"README.md"},
       "/nonexistent",
       listening,
       noWindow +
           "OS 既定ブラウザの起動に失敗しました: exec: \"xdg-open\": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Area area;
    for (const std::string& file : c.files) writeText(area.work / file, "text\n");
    auto viewer =
        startViewer(area, {}, c.path.empty() ? area.bin.string() + ":/usr/bin:/bin" : c.path);
    // waitForExit gives the exit status, and 1 is expected for both start-up failures.
    EXPECT_EQ(viewer->waitForExit(), 1);
    EXPECT_EQ(viewer->out(), c.out);
    EXPECT_EQ(viewer->err(), c.err);
  }
}

TEST_F(ViewerHttp, HelpPrintsUsageInBothLanguagesAndExitsZero) {
  Area area;
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    auto viewer = startViewer(area, {option}, area.bin.string() + ":/usr/bin:/bin");
    EXPECT_EQ(viewer->waitForExit(), 0);
    // rfind at position 0 checks that the output begins with the English usage line; the
    // other-language line may appear anywhere after it.
    EXPECT_EQ(viewer->out().rfind("Usage: pagelamp [FILE]\n", 0), 0u) << viewer->out();
    EXPECT_NE(viewer->out().find("使い方: pagelamp [ファイル]\n"), std::string::npos);
    EXPECT_EQ(viewer->err(), "");
    EXPECT_FALSE(fs::exists(area.capture / "opened.txt")) << "a browser was opened";
  }
}

// Whether the holder is another viewer or another program, the viewer prints its listening line,
// then the error on stderr, and exits with 1.
TEST_F(ViewerHttp, PortInUseEndsWithErrorAndStatusOne) {
  Area area;
  writeText(area.work / "README.md", "# Readme\n");
  const std::string inUse =
      "Error: listen on 127.0.0.1:8080: Address already in use\n"
      "Another pagelamp may already be running; close it and try again.\n"
      "別の pagelamp がすでに起動している可能性があります。"
      "終了してから、もう一度お試しください。\n";

  // Another viewer holds the port: a second one must not share it.
  {
    // The inner scope ends the first viewer and its area before the test binds the port itself.
    Area firstArea;
    writeText(firstArea.work / "README.md", "# First\n");
    auto first = startServing(firstArea);
    ASSERT_FALSE(HasFailure());
    auto second = startViewer(area, {}, area.bin.string() + ":/usr/bin:/bin");
    EXPECT_EQ(second->waitForExit(), 1);
    EXPECT_EQ(second->out(), listening);
    EXPECT_EQ(second->err(), inUse);
    // The port still answers with the first viewer's own document, so the second one never took it
    // over.
    EXPECT_EQ(request("GET", "/api/markdown").body, R"({"html":"<h1>First</h1>\n"})");
  }

  // Some other program listens on the port.
  int sock = pagelamp::test::bindPort8080(true);
  ASSERT_GE(sock, 0) << std::strerror(errno);
  auto viewer = startViewer(area, {}, area.bin.string() + ":/usr/bin:/bin");
  EXPECT_EQ(viewer->waitForExit(), 1);
  EXPECT_EQ(viewer->out(), listening);
  EXPECT_EQ(viewer->err(), inUse);
  // Closed only after the viewer has exited, so the port stays held for the whole check.
  close(sock);
}

// A raw connection to the viewer, for requests the client library will not send.
class RawConnection {
 public:
  RawConnection() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8080);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect is recorded rather than thrown, and callers check connected() before
    // sending.
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~RawConnection() { close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  // False once the peer has closed or refuses more.
  bool send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE, which
      // would end the test process.
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      // A false return is how BodiesAreRefusedWithoutBeingRead notices that the server stopped
      // taking bytes.
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Everything received until the peer closes or limit passes.
  std::string receive(std::chrono::milliseconds limit) {
    bool closed = false;
    return receive(limit, closed);
  }
  // Every poll waits only for what is left of one overall deadline, so the total wait stays within
  // limit however the data trickles in. recv giving 0 or an error marks closed; a poll timeout
  // leaves it false. For example, with a 3000 ms limit, data at 100 ms and a close at 150 ms, it
  // returns after about 150 ms with closed true.
  std::string receive(std::chrono::milliseconds limit, bool& closed) {
    closed = false;
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
  }

  // Nothing received and not closed by the peer.
  bool quietAndOpen() const {
    // A zero timeout returns at once. The result is 0 only when no byte is pending and the peer
    // has not closed, since a close makes the socket readable.
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The value of a header in a raw answer's head, "(none)" when absent.
std::string headerOf(const std::string& answer, const std::string& name) {
  // The head is cut just after the last header's CRLF, so every header line ends in CRLF, and the
  // scan starts after the status line. For "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n", the one line read is
  // "A: 1". Matching needs ": " right after the name, in any letter case, and a header found twice
  // gives "(twice)".
  const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
  std::string found = "(none)";
  for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
    std::size_t end = head.find("\r\n", at + 2);
    if (end == std::string::npos) break;
    std::string line = head.substr(at + 2, end - at - 2);
    if (strncasecmp(line.c_str(), (name + ": ").c_str(), name.size() + 2) == 0) {
      if (found != "(none)") return "(twice)";
      found = line.substr(name.size() + 2);
    }
    at = end;
  }
  return found;
}

std::string statusLineOf(const std::string& answer) {
  // The line before the first CRLF, such as "HTTP/1.1 200 OK", or the whole text when no CRLF
  // exists.
  return answer.substr(0, answer.find("\r\n"));
}

// One request on a fresh connection: the answer, and whether the server closed.
std::string exchange(const std::string& request, bool& closed,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  // A fresh connection per request, so an earlier close cannot affect the next case. "no
  // connection" never matches an expected status line.
  RawConnection connection;
  if (!connection.connected()) return "no connection";
  connection.send(request);
  return connection.receive(limit, closed);
}

// Connection: close makes the server end the connection after its answer, so receive returns then
// instead of waiting out its limit. extra must end each header with CRLF.
std::string get(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n" + extra +
         "Connection: close\r\n\r\n";
}

// Every kind of answer, the HTTP library's own included, carries the same
// protective headers; served files never run as documents of the viewer's origin
// and the page runs only its own script.
TEST_F(ViewerHttp, EveryAnswerCarriesTheProtectiveHeaders) {
  Area area;
  auto viewer = serveFiles(
      area,
      {{"img/x.svg", "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>"},
       {"img/x.png", "\x89PNG"},
       {"page.html", "<script>alert(1)</script>"}});
  ASSERT_FALSE(HasFailure());

  // Written out here rather than taken from the server's header, so any change to either policy
  // makes this test fail.
  const std::string sandbox =
      "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:";
  const std::string pagePolicy =
      "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: http: "
      "https:; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  // 9000 bytes, above the 8 KB line limit that these cases expect to be refused.
  const std::string longLine(9000, 'a');
  struct Case {
    std::string name, request, status, type, policy;
  };
  // Only "/" carries the page policy; style, script and every error get the sandbox policy. The
  // library's own refusals carry it too, though they have no Content-Type.
  const std::vector<Case> cases{
      {"svg", get("/api/file?file=img/x.svg"), "200 OK", "image/svg+xml", sandbox},
      {"png", get("/api/file?file=img/x.png"), "200 OK", "image/png", sandbox},
      {"markdown file", get("/api/file?file=README.md"), "200 OK", "text/markdown; charset=utf-8",
       sandbox},
      {"type not shown", get("/api/file?file=page.html"), "403 Forbidden", textType, sandbox},
      {"missing file", get("/api/file?file=missing.svg"), "400 Bad Request", textType, sandbox},
      {"document", get("/api/markdown"), "200 OK", jsonType, sandbox},
      {"list", get("/api/list"), "200 OK", jsonType, sandbox},
      {"unknown page", get("/nothing"), "404 Not Found", textType, sandbox},
      {"page", get("/"), "200 OK", "text/html; charset=utf-8", pagePolicy},
      {"style", get("/style.css"), "200 OK", "text/css; charset=utf-8", sandbox},
      {"script", get("/viewer.js"), "200 OK", "text/javascript; charset=utf-8", sandbox},
      {"cross-site", get("/", "Sec-Fetch-Site: cross-site\r\n"), "403 Forbidden", textType,
       sandbox},
      {"body refused", "POST / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Length: 3\r\n\r\nabc",
       "413 Payload Too Large", textType, sandbox},
      {"malformed head", "GET / HTTP/1.1\r\nHost : 127.0.0.1:8080\r\n\r\n", "400 Bad Request",
       textType, sandbox},
      // Answers of the HTTP library itself.
      {"library: long header line", get("/", "X-Long: " + longLine + "\r\n"), "400 Bad Request",
       "(none)", sandbox},
      {"library: long target", get("/" + longLine), "414 URI Too Long", "(none)", sandbox},
      {"library: unknown method", "BREW / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n",
       "400 Bad Request", "(none)", sandbox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool closed = false;
    const std::string answer = exchange(c.request, closed);
    EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 " + c.status);
    EXPECT_EQ(headerOf(answer, "Content-Type"), c.type);
    EXPECT_EQ(headerOf(answer, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(headerOf(answer, "Content-Security-Policy"), c.policy);
    EXPECT_EQ(headerOf(answer, "Cross-Origin-Resource-Policy"), "same-origin");
  }
}

// A head that could be read as something else than one request is refused and
// the connection ends, so nothing after it is taken for a request.
TEST_F(ViewerHttp, AmbiguousRequestHeadsAreRefusedAndTheConnectionEnds) {
  // Each head is followed by a complete request for /api/list. A refusal must close the connection
  // without answering that request as well, which the search for a second "HTTP/1.1" from offset 1
  // checks.
  Area area;
  auto viewer = serveFiles(area);
  ASSERT_FALSE(HasFailure());

  const std::string host = "Host: 127.0.0.1:8080\r\n";
  const std::string smuggled = "GET /api/list HTTP/1.1\r\n" + host + "\r\n";
  struct Case {
    std::string name, head, status;
  };
  const std::vector<Case> cases{
      {"conflicting lengths",
       "GET / HTTP/1.1\r\n" + host +
           "Content-Length: 0\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n",
       "400 Bad Request"},
      {"repeated length",
       "GET / HTTP/1.1\r\n" + host + "Content-Length: 0\r\nContent-Length: 0\r\n\r\n",
       "400 Bad Request"},
      {"length list", "GET / HTTP/1.1\r\n" + host + "Content-Length: 0, 0\r\n\r\n",
       "400 Bad Request"},
      {"length and transfer coding",
       "POST / HTTP/1.1\r\n" + host + "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n",
       "400 Bad Request"},
      {"space before a colon", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding : chunked\r\n\r\n",
       "400 Bad Request"},
      {"second Host with a space", "GET / HTTP/1.1\r\n" + host + "Host : evil.example\r\n\r\n",
       "400 Bad Request"},
      {"NUL in a header",
       "GET / HTTP/1.1\r\nHost: 127.0.0.1:8080" + std::string(1, '\0') + "evil\r\n\r\n",
       "400 Bad Request"},
      {"control byte in a header", "GET / HTTP/1.1\r\n" + host + "X-A: a\x01b\r\n\r\n",
       "400 Bad Request"},
      {"folded header", "GET / HTTP/1.1\r\n" + host + "X-A: a\r\n b\r\n\r\n", "400 Bad Request"},
      {"bare LF line ends", "GET / HTTP/1.1\nHost: 127.0.0.1:8080\n\n", "400 Bad Request"},
      {"one bare LF", "GET / HTTP/1.1\r\n" + host + "X-A: b\n\r\n", "400 Bad Request"},
      {"bare CR", "GET / HTTP/1.1\r\n" + host + "X-A: a\rb\r\n\r\n", "400 Bad Request"},
      {"8 KB header line",
       "GET / HTTP/1.1\r\n" + host + "X-A: " + std::string(9000, 'a') + "\r\n\r\n",
       "400 Bad Request"},
      {"8 KB target", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
       "414 URI Too Long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool closed = false;
    const std::string answer = exchange(c.head + smuggled, closed);
    EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 " + c.status);
    EXPECT_TRUE(closed) << "the connection stayed open";
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "a second answer: " << answer;
  }
  // A well-formed head on the same terms is served, and so is what follows it.
  bool closed = false;
  // The well-formed control case sends no Connection: close, so the connection stays open and
  // receive runs its full 1000 ms. Both answers arrive, the second being the list with README.md
  // alone.
  const std::string answer = exchange("GET /style.css HTTP/1.1\r\n" + host + "\r\n" + smuggled,
                                      closed, std::chrono::milliseconds(1000));
  EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("{\"files\":[\"README.md\"]}"), std::string::npos) << answer;
}

// Ranges are not served: every file goes whole, whatever range is asked for.
TEST_F(ViewerHttp, RangesAreIgnored) {
  Area area;
  auto viewer = serveFiles(area, {{"ten.png", "0123456789"}});
  ASSERT_FALSE(HasFailure());
  // Valid, overlapping-free, suffix, multiple, malformed and non-byte ranges all get the whole
  // 10-byte body with 200, Accept-Ranges: none and no Content-Range.
  for (const std::string range :
       {"bytes=50-60", "bytes=2-4", "bytes=-3", "bytes=0-1,4-5", "bytes=x", "lines=1-2"}) {
    SCOPED_TRACE(range);
    bool closed = false;
    const std::string answer =
        exchange(get("/api/file?file=ten.png", "Range: " + range + "\r\n"), closed);
    EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(headerOf(answer, "Accept-Ranges"), "none");
    EXPECT_EQ(headerOf(answer, "Content-Range"), "(none)");
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "0123456789");
  }
}

// Only the viewer's own page and a user's navigation are answered: another site's
// page can neither read nor embed the folders' files.
TEST_F(ViewerHttp, RequestsFromOtherSitesAreForbidden) {
  Area area;
  auto viewer = serveFiles(area, {{"x.png", "\x89PNG"}});
  ASSERT_FALSE(HasFailure());
  struct Case {
    std::string name, headers, status;
  };
  // Allowed: same-origin, a user's navigation (none), and no metadata with no Origin or an
  // own-host Origin, where localhost counts. Refused: cross-site, same-site from another port, and
  // no metadata with a foreign or "null" Origin. Each case is tried on four routes, and every
  // answer keeps the resource policy header.
  const std::vector<Case> cases{
      {"same origin", "Sec-Fetch-Site: same-origin\r\nOrigin: http://127.0.0.1:8080\r\n", "200 OK"},
      {"user's navigation", "Sec-Fetch-Site: none\r\n", "200 OK"},
      {"cross-site", "Sec-Fetch-Site: cross-site\r\nOrigin: http://evil.example\r\n",
       "403 Forbidden"},
      {"cross-site without Origin", "Sec-Fetch-Site: cross-site\r\n", "403 Forbidden"},
      {"same site, other port", "Sec-Fetch-Site: same-site\r\nOrigin: http://127.0.0.1:3000\r\n",
       "403 Forbidden"},
      {"no metadata, foreign Origin", "Origin: http://evil.example\r\n", "403 Forbidden"},
      {"no metadata, opaque Origin", "Origin: null\r\n", "403 Forbidden"},
      {"no metadata, own Origin", "Origin: http://localhost:8080\r\n", "200 OK"},
      {"no metadata at all", "", "200 OK"},
  };
  for (const Case& c : cases) {
    for (const std::string target : {"/", "/api/markdown", "/api/list", "/api/file?file=x.png"}) {
      SCOPED_TRACE(c.name + " " + target);
      bool closed = false;
      const std::string answer = exchange(get(target, c.headers), closed);
      EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 " + c.status);
      EXPECT_EQ(headerOf(answer, "Cross-Origin-Resource-Policy"), "same-origin");
    }
  }
}

TEST_F(ViewerHttp, MalformedOrOversizedRequestsAreRefusedPlainly) {
  Area area;
  writeText(area.work / "README.md", "# Readme\n");
  // A sparse file far above the document limit.
  { std::ofstream(area.work / "huge.md"); }
  // 1 << 40 = 1099511627776 bytes, far above the 16 MiB document limit. The file is sparse, so it
  // takes no disk space.
  fs::resize_file(area.work / "huge.md", std::uintmax_t{1} << 40);
  // Converting this takes the converter tens of seconds (quadratic in its length).
  std::string brackets;
  // 200000 × 6 bytes = 1,200,000 bytes: under the size limit, so it reaches conversion and runs
  // into the CPU limit there.
  for (int i = 0; i < 200000; ++i) brackets += "![[]()";
  writeText(area.work / "complex.md", brackets);
  auto viewer = startServing(area);
  ASSERT_FALSE(HasFailure());

  struct Case {
    std::string name, request, statusLine;
  };
  // A second Host is refused before routing, and a missing Host fails the Host check. Both body
  // forms get 413 without the body being sent. The oversized document gets 413 "File too large",
  // the slow one 422, and the huge file streams with its full Content-Length.
  const std::vector<Case> cases{
      {"second Host", "GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nHost: evil.example\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"no Host", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 403 Forbidden"},
      {"chunked body",
       "POST / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nTransfer-Encoding: "
       "chunked\r\n\r\n5\r\nhello\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"expects to send a body",
       "POST / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Length: 9\r\nExpect: "
       "100-continue\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"document above the limit",
       "GET /api/markdown?file=huge.md HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: "
       "close\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"document too complex to convert in time",
       "GET /api/markdown?file=complex.md HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: "
       "close\r\n\r\n",
       "HTTP/1.1 422 Unprocessable Entity"},
      {"huge file streamed", "GET /api/file?file=huge.md HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n",
       "HTTP/1.1 200 OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection;
    ASSERT_TRUE(connection.connected());
    connection.send(c.request);
    std::string answer =
        connection.receive(std::chrono::milliseconds(c.name == "huge file streamed" ? 500 : 90000));
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.statusLine);
    std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    // A handler exception's text, which the library puts in an EXCEPTION_WHAT header, must never
    // reach the client.
    EXPECT_EQ(head.find("EXCEPTION_WHAT"), std::string::npos) << head;
    EXPECT_NE(head.find("X-Content-Type-Options: nosniff"), std::string::npos) << head;
    if (c.name == "document above the limit") {
      EXPECT_NE(answer.find("\r\n\r\nFile too large\n"), std::string::npos);
    }
    if (c.name == "huge file streamed") {
      EXPECT_NE(head.find("Content-Length: 1099511627776"), std::string::npos);
    }
  }
}

// Reads the VmRSS line of /proc/<pid>/status. stol skips the whitespace and stops at " kB", so
// "VmRSS:\t  12345 kB" gives 12345. It returns -1 when no such line exists.
long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(ViewerHttp, BodiesAreRefusedWithoutBeingRead) {
  Area area;
  writeText(area.work / "README.md", "# Readme\n");
  auto viewer = startServing(area);
  ASSERT_FALSE(HasFailure());
  const long before = residentKiB(viewer->pid());
  ASSERT_GT(before, 0);
  const std::string chunk(1 << 20, 'x');
  for (int i = 0; i < 4; ++i) {
    RawConnection connection;
    ASSERT_TRUE(connection.connected());
    // 209715200 = 200 × 1 MiB. The loop below offers that many 1 MiB chunks, and fewer accepted
    // means the server stopped reading and closed.
    connection.send(
        "POST /api/markdown HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Length: 209715200\r\n\r\n");
    // Keep sending until the server closes: it must answer without taking it all.
    std::size_t sent = 0;
    while (sent < 200 && connection.send(chunk)) ++sent;
    EXPECT_LT(sent, 200u) << "the server read the whole body";
    std::string answer = connection.receive(std::chrono::milliseconds(2000));
    // A reset can discard the answer before it is read, so an empty answer is accepted, but any
    // answer given must be 413.
    if (!answer.empty()) {
      EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 413 Payload Too Large");
    }
  }
  // Across four 200 MiB bodies, resident memory may grow by less than 64 × 1024 KiB = 64 MiB, and
  // the server must still answer afterwards.
  EXPECT_LT(residentKiB(viewer->pid()) - before, 64 * 1024) << "resident memory grew";
  EXPECT_EQ(request("GET", "/api/markdown").status, 200);
}

// Slow or idle clients hold no worker, and past the connection cap (512) a new
// client takes the place of one without a complete request: while far more idle
// and trickling connections are held than the cap, a new request is answered at once.
TEST_F(ViewerHttp, SlowAndIdleClientsDoNotLockOthersOut) {
  Area area;
  writeText(area.work / "README.md", "# Readme\n");
  auto viewer = startServing(area);
  ASSERT_FALSE(HasFailure());

  constexpr int workers = 16;  // the server's pool
  std::vector<std::unique_ptr<RawConnection>> slow;
  // 20 connections send a request line with no end of head, more than the 16 workers could hold at
  // once.
  for (int i = 0; i < workers + 4; ++i) {
    slow.push_back(std::make_unique<RawConnection>());
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->send("GET /api/markdown HTTP/1.1\r\n");
  }
  // Kept alive after an answer, and connected without a word.
  std::vector<std::unique_ptr<RawConnection>> kept;
  std::vector<std::unique_ptr<RawConnection>> silent;
  // 300 kept-alive plus 300 silent plus the 20 slow ones make 620 connections, above the 512 cap.
  for (int i = 0; i < 300; ++i) {
    kept.push_back(std::make_unique<RawConnection>());
    ASSERT_TRUE(kept.back()->connected());
    kept.back()->send("GET /style.css HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n");
    silent.push_back(std::make_unique<RawConnection>());
    ASSERT_TRUE(silent.back()->connected());
  }
  std::atomic<bool> done{false};
  // done is atomic, so this loop sees the main thread's store. The thread is joined before the
  // connections it writes to are destroyed.
  std::thread trickle([&] {
    // One header byte a connection every 200 ms, as a slow client sends.
    while (!done) {
      for (auto& c : slow) c->send("X");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  // Gives the server time to take in all 620 connections before the timed requests start.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int round = 0; round < 5; ++round) {
    // A fresh client each round. Each of the five requests must get 200 in under 2 s, well within
    // the client's 2 s connect and read timeouts.
    httplib::Client client("127.0.0.1", 8080);
    client.set_connection_timeout(2);
    client.set_read_timeout(2);
    auto start = std::chrono::steady_clock::now();
    httplib::Result result = client.Get("/api/markdown", {{"Host", "127.0.0.1:8080"}});
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_LT(took, std::chrono::seconds(2));
  }
  // Room was made by closing idle kept connections, not those still sending a head.
  for (const auto* group : {&silent, &slow}) {
    // Both groups must still be open with nothing received: neither was closed to make room.
    for (const auto& c : *group) EXPECT_TRUE(c->quietAndOpen());
  }
  done = true;
  trickle.join();
  // The kept ones had their answers before any of them made room.
  for (auto& c : kept)
    EXPECT_EQ(c->receive(std::chrono::milliseconds(100)).substr(0, 15), "HTTP/1.1 200 OK");
}

// More documents of quadratic conversion cost than there are workers, asked for
// at once: each gets the page's "too complex" answer in time, requests for the
// same document share one conversion, and other requests are answered meanwhile.
TEST_F(ViewerHttp, ConcurrentHeavyDocumentsAreRefusedInTimeWhileOthersAreServed) {
  Area area;
  writeText(area.work / "README.md", "# Readme\n");
  std::string brackets;
  for (int i = 0; i < 200000; ++i) brackets += "![[]()";
  for (const char* name : {"bomb1.md", "bomb2.md", "bomb3.md"}) {
    // Appending the name makes the three files differ, so each needs its own conversion.
    writeText(area.work / name, brackets + name);
  }
  auto viewer = startServing(area);
  ASSERT_FALSE(HasFailure());

  constexpr int requests = 20;  // above the 16 workers
  std::vector<std::string> answers(requests);
  std::vector<std::chrono::steady_clock::duration> took(requests);
  std::vector<std::thread> clients;
  for (int i = 0; i < requests; ++i) {
    // i = 0 asks for bomb2.md and i = 1 for bomb3.md; the other 18 requests all ask for bomb1.md,
    // which puts 20 requests on three documents.
    const std::string name = i < 2 ? "bomb" + std::to_string(i + 2) + ".md" : "bomb1.md";
    // The vectors are shared by reference, but each thread writes only its own index i, and i and
    // name are copied.
    clients.emplace_back([&, i, name] {
      auto start = std::chrono::steady_clock::now();
      bool closed = false;
      answers[i] = exchange(get("/api/markdown?file=" + name), closed, std::chrono::seconds(90));
      took[i] = std::chrono::steady_clock::now() - start;
    });
  }
  // One second lets the heavy requests reach the server before the light ones are timed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  for (const std::string target : {"/api/file?file=README.md", "/api/list", "/"}) {
    SCOPED_TRACE(target);
    auto start = std::chrono::steady_clock::now();
    bool closed = false;
    const std::string answer = exchange(get(target), closed, std::chrono::seconds(10));
    EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 200 OK");
    // Each light request must be answered within 2 s while the conversions are still running.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  // Every client is joined before answers and took are read.
  for (std::thread& client : clients) client.join();
  for (int i = 0; i < requests; ++i) {
    SCOPED_TRACE(i);
    // Requests that share bomb1.md, and ones that waited behind others, must all get the "too
    // complex" answer, not a busy or dropped one.
    EXPECT_EQ(statusLineOf(answers[i]), "HTTP/1.1 422 Unprocessable Entity");
    // Inside the connection's 60 s response time.
    EXPECT_LT(took[i], std::chrono::seconds(60));
  }
}

}  // namespace
