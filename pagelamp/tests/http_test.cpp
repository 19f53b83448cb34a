// The real viewer on 127.0.0.1:8080, started without a display so it falls back to
// a stand-in browser opener; its answers are checked over HTTP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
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

const std::string listening = "Pagelamp listening on http://127.0.0.1:8080\n";
const std::string opened = "Opened default browser: ";
const std::string noDocument = "エラー: 表示対象の Markdown ファイル (.md) が見つかりません。\n";
const std::string noWindow =
    "WebView の初期化に失敗したため、OS 既定のブラウザで開きます: webview initialization returned "
    "nil\n";
const std::string textType = "text/plain; charset=utf-8";
const std::string jsonType = "application/json";

// A test area: work/ is the viewer's working directory, bin/ holds a stand-in
// xdg-open that records the URL it is given in capture/opened.txt and then stays
// running for longer than tests wait, so a viewer that waited for it would fail.
struct Area {
  TempFolder temp;
  fs::path work = temp.path() / "work";
  fs::path capture = temp.path() / "capture";
  fs::path bin = temp.path() / "bin";

  Area() {
    fs::create_directories(work);
    fs::create_directories(capture);
    writeText(bin / "xdg-open", "#!/bin/sh\necho $$ > '" + (capture / "opener.pid").string() +
                                    "'\n" + "printf '%s' \"$1\" > '" +
                                    (capture / "opened.txt").string() + "'\n" + "exec sleep 60\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  }

  ~Area() {
    std::string pid = readText(capture / "opener.pid");
    if (!pid.empty()) kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
  }

  std::string openedURL() const {
    for (int i = 0; i < 200 && !fs::exists(capture / "opened.txt"); ++i) usleep(50000);
    return readText(capture / "opened.txt");
  }
};

// A viewer without a display; path is the PATH it gets.
std::unique_ptr<ViewerProcess> startViewer(const Area& area, const std::vector<std::string>& args,
                                           const std::string& path) {
  return std::make_unique<ViewerProcess>(
      area.work, args,
      std::map<std::string, std::optional<std::string>>{
          {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"PATH", path}},
      area.capture);
}

std::unique_ptr<ViewerProcess> startServing(const Area& area,
                                            const std::vector<std::string>& args = {}) {
  auto viewer = startViewer(area, args, area.bin.string() + ":/usr/bin:/bin");
  EXPECT_TRUE(viewer->waitForOutput(opened))
      << "stdout: " << viewer->out() << "\nstderr: " << viewer->err();
  return viewer;
}

struct Answer {
  int status = 0;
  std::string type;
  std::string body;
};

Answer request(const std::string& method, const std::string& target,
               const std::string& host = "127.0.0.1:8080") {
  httplib::Client client("127.0.0.1", 8080);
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
    if (auto why = pagelamp::test::portTaken()) FAIL() << *why;
  }
};

const std::string readmeJSON =
    R"({"html":"<h1>Readme</h1>\n<!-- raw HTML omitted -->\n<p>See <a href=\"https://example.com\">https://example.com</a> and <del>old</del>.</p>\n)"
    R"(<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n"})";

TEST_F(ViewerHttp, RoutesAnswerWithExactStatusTypeAndBody) {
  Area area;
  const std::string readme =
      "# Readme\n\n<div>raw</div>\n\nSee https://example.com and ~~old~~.\n\n| a | b "
      "|\n|---|---|\n| 1 | 2 |\n";
  const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
  writeText(area.work / "README.md", readme);
  writeText(area.work / "notes.md", "notes\n");
  writeText(area.work / "bad.md", "caf\xe9 \xff\n");
  writeText(area.work / "img" / "logo.PNG", png);
  writeText(area.work / "data.bin", "bytes");
  fs::create_directories(area.work / "sub.md");
  fs::create_directories(area.work / "empty");
  writeText(area.temp.path() / "outside.md", "# Outside\n");
  writeText(area.temp.path() / "outside-dir" / "x.md", "# X\n");
  // Names inside the working directory that lead elsewhere or are not regular files.
  fs::create_directories(area.work / "tricky");
  fs::create_symlink(area.temp.path() / "outside.md", area.work / "tricky" / "escape.md");
  fs::create_symlink(area.temp.path() / "outside-dir", area.work / "tricky" / "outdir");
  fs::create_symlink(area.work / "README.md", area.work / "tricky" / "inner.md");
  fs::create_symlink("../README.md", area.work / "tricky" / "relative.md");
  fs::create_symlink(area.work / "README.md", area.temp.path() / "outside-dir" / "back.md");
  ASSERT_EQ(mkfifo((area.work / "tricky" / "pipe.md").c_str(), 0644), 0);

  auto viewer = startServing(area);
  ASSERT_FALSE(HasFailure());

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
      {"GET", "/api/file?file=data.bin", own, 200, "application/octet-stream", "bytes"},
      {"GET", "/api/file?file=../outside.md", own, 400, textType, "Invalid file path\n"},
      {"GET", "/api/file?file=tricky/escape.md", own, 400, textType, "Invalid file path\n"},
      {"GET", "/api/file?file=img", own, 400, textType, "Invalid file path\n"},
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
    SCOPED_TRACE(c.method + " " + c.target + " Host: " + c.host);
    Answer answer = request(c.method, c.target, c.host);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.type, c.type);
    EXPECT_EQ(answer.body, c.body);
  }
}

TEST_F(ViewerHttp, UnreadableResolvedFileIsNotFound) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  Area area;
  writeText(area.work / "README.md", "# Readme\n");
  writeText(area.work / "locked.md", "secret\n");
  fs::permissions(area.work / "locked.md", fs::perms::none);
  auto viewer = startServing(area);
  ASSERT_FALSE(HasFailure());
  for (const std::string route : {"/api/markdown", "/api/file"}) {
    Answer answer = request("GET", route + "?file=locked.md");
    EXPECT_EQ(answer.status, 404) << route;
    EXPECT_EQ(answer.body, "File not found\n") << route;
  }
}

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
    for (const std::string& file : c.files) writeText(area.work / file, "# " + file + "\n");
    auto viewer = startServing(area, c.args);
    if (HasFailure()) return;
    EXPECT_EQ(viewer->out(), listening + opened + c.url + "\n");
    EXPECT_EQ(viewer->err(), noWindow);
    EXPECT_EQ(area.openedURL(), c.url);
    EXPECT_EQ(request("GET", "/api/markdown").body, c.html);
  }
}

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
    EXPECT_EQ(viewer->out().rfind("Usage: pagelamp [FILE]\n", 0), 0u) << viewer->out();
    EXPECT_NE(viewer->out().find("使い方: pagelamp [ファイル]\n"), std::string::npos);
    EXPECT_EQ(viewer->err(), "");
    EXPECT_FALSE(fs::exists(area.capture / "opened.txt")) << "a browser was opened";
  }
}

TEST_F(ViewerHttp, PortInUseEndsWithErrorAndStatusOne) {
  Area area;
  writeText(area.work / "README.md", "# Readme\n");
  const std::string inUse = "Error: listen on 127.0.0.1:8080: Address already in use\n";

  // Another viewer holds the port: a second one must not share it.
  {
    Area firstArea;
    writeText(firstArea.work / "README.md", "# First\n");
    auto first = startServing(firstArea);
    ASSERT_FALSE(HasFailure());
    auto second = startViewer(area, {}, area.bin.string() + ":/usr/bin:/bin");
    EXPECT_EQ(second->waitForExit(), 1);
    EXPECT_EQ(second->out(), listening);
    EXPECT_EQ(second->err(), inUse);
    EXPECT_EQ(request("GET", "/api/markdown").body, R"({"html":"<h1>First</h1>\n"})");
  }

  // Some other program listens on the port.
  int sock = pagelamp::test::bindPort8080(true);
  ASSERT_GE(sock, 0) << std::strerror(errno);
  auto viewer = startViewer(area, {}, area.bin.string() + ":/usr/bin:/bin");
  EXPECT_EQ(viewer->waitForExit(), 1);
  EXPECT_EQ(viewer->out(), listening);
  EXPECT_EQ(viewer->err(), inUse);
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
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Everything received until the peer closes or limit passes.
  std::string receive(std::chrono::milliseconds limit) {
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
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string headerValue(const httplib::Result& result, const char* name) {
  return result && result->has_header(name) ? result->get_header_value(name) : "(none)";
}

// Served files never run as documents of the viewer's origin; the page runs only
// its own script; nothing is sniffed.
TEST_F(ViewerHttp, ResponseHeadersByFileType) {
  Area area;
  writeText(area.work / "README.md", "# Readme\n");
  writeText(area.work / "img" / "x.svg",
            "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>");
  writeText(area.work / "img" / "x.png", "\x89PNG");
  writeText(area.work / "page.html", "<script>alert(1)</script>");
  auto viewer = startServing(area);
  ASSERT_FALSE(HasFailure());

  const std::string sandbox =
      "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:";
  struct Case {
    std::string target, type, policy;
  };
  const std::vector<Case> cases{
      {"/api/file?file=img/x.svg", "image/svg+xml", sandbox},
      {"/api/file?file=img/x.png", "image/png", sandbox},
      {"/api/file?file=README.md", "text/markdown; charset=utf-8", sandbox},
      {"/api/file?file=page.html", "application/octet-stream", sandbox},
      {"/api/file?file=missing.svg", "text/plain; charset=utf-8", sandbox},
      {"/api/markdown", "application/json", sandbox},
      {"/api/list", "application/json", sandbox},
      {"/nothing", "text/plain; charset=utf-8", sandbox},
      {"/", "text/html; charset=utf-8",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: http: "
       "https:; "
       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
      {"/style.css", "text/css; charset=utf-8", "(none)"},
      {"/viewer.js", "text/javascript; charset=utf-8", "(none)"},
  };
  httplib::Client client("127.0.0.1", 8080);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    httplib::Result result = client.Get(c.target.c_str(), {{"Host", "127.0.0.1:8080"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(headerValue(result, "Content-Type"), c.type);
    EXPECT_EQ(headerValue(result, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(headerValue(result, "Content-Security-Policy"), c.policy);
  }
}

TEST_F(ViewerHttp, MalformedOrOversizedRequestsAreRefusedPlainly) {
  Area area;
  writeText(area.work / "README.md", "# Readme\n");
  // A sparse file far above the document limit.
  { std::ofstream(area.work / "huge.md"); }
  fs::resize_file(area.work / "huge.md", std::uintmax_t{1} << 40);
  // Converting this takes the converter tens of seconds (quadratic in its length).
  std::string brackets;
  for (int i = 0; i < 200000; ++i) brackets += "![[]()";
  writeText(area.work / "complex.md", brackets);
  auto viewer = startServing(area);
  ASSERT_FALSE(HasFailure());

  struct Case {
    std::string name, request, statusLine;
  };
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
    connection.send(
        "POST /api/markdown HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Length: 209715200\r\n\r\n");
    // Keep sending until the server closes: it must answer without taking it all.
    std::size_t sent = 0;
    while (sent < 200 && connection.send(chunk)) ++sent;
    EXPECT_LT(sent, 200u) << "the server read the whole body";
    std::string answer = connection.receive(std::chrono::milliseconds(2000));
    if (!answer.empty()) {
      EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 413 Payload Too Large");
    }
  }
  EXPECT_LT(residentKiB(viewer->pid()) - before, 64 * 1024) << "resident memory grew";
  EXPECT_EQ(request("GET", "/api/markdown").status, 200);
}

// Slow or idle clients hold no worker: while many of them stay connected, a new
// request is answered at once.
TEST_F(ViewerHttp, SlowAndIdleClientsDoNotLockOthersOut) {
  Area area;
  writeText(area.work / "README.md", "# Readme\n");
  auto viewer = startServing(area);
  ASSERT_FALSE(HasFailure());

  constexpr int workers = 16;  // the server's pool
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < workers + 4; ++i) {
    slow.push_back(std::make_unique<RawConnection>());
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->send("GET /api/markdown HTTP/1.1\r\n");
  }
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<RawConnection>());
    ASSERT_TRUE(idle.back()->connected());
    idle.back()->send("GET /style.css HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n");
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    // One header byte a connection every 200 ms, as a slow client sends.
    while (!done) {
      for (auto& c : slow) c->send("X");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int round = 0; round < 3; ++round) {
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
  done = true;
  trickle.join();
  // The idle ones were answered too and kept their connections.
  for (auto& c : idle)
    EXPECT_EQ(c->receive(std::chrono::milliseconds(100)).substr(0, 15), "HTTP/1.1 200 OK");
}

}  // namespace
