// The viewer's HTTP side: routes, handlers and the server task on 127.0.0.1:8080.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "connections.h"
#include "platform/open_beneath.h"
#include "platform/sockets.h"

namespace pagelamp {

inline constexpr const char* listenHost = "127.0.0.1";
inline constexpr int listenPort = 8080;

// The page files built into the program.
struct PageFiles {
  std::string_view indexHtml;
  std::string_view styleCss;
  std::string_view viewerJs;
};

// What every handler may read; written once before the server starts.
struct Site {
  std::string defaultFile;
  PageFiles pages;
};

// Largest document converted for the page; larger ones get an error the page shows.
inline constexpr std::uint64_t maxDocumentBytes = 16 * 1024 * 1024;
// Bounds of one conversion: some Markdown takes time quadratic in its size. The
// processor time is some 1.7 times what the largest ordinary document needs; even
// with a quarter of a processor it ends well before the answer is due.
inline constexpr std::chrono::milliseconds conversionCpuLimit{4000};
inline constexpr std::size_t conversionMemoryLimit = std::size_t{2} << 30;  // the child's own
// A conversion starts within the first, and is answered within the second, of
// these times after its request arrived: inside the connection's response time.
inline constexpr std::chrono::seconds conversionTurnWait{30};
inline constexpr std::chrono::seconds conversionAnswerTime{50};
// Requests that may wait for a conversion; more are answered "busy" at once.
inline constexpr std::size_t conversionsWaiting = 32;
inline constexpr int busyRetrySeconds = 10;

struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  platform::FileHandle file;  // when valid, the answer is this file's bytes, sent in pieces
  std::uint64_t fileSize = 0;
};

// Content-Security-Policy of the page: its own script, style and data only.
inline constexpr const char* pagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: http: https:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// Everything else is data: never a document that runs script on this origin.
inline constexpr const char* dataPolicy =
    "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:";

// Ends the process at once with flushed output; the server thread is not unwound.
[[noreturn]] void exitNow(int status);

// The built-in page files, or the reason they cannot be used.
PageFiles loadPageFiles(std::string& error);

std::string baseURL();
// Query encoding: space as '+', every byte but ASCII letters, digits and "-_.~" as %XX.
std::string queryEscape(std::string_view value);
std::string pageURL(const std::string& defaultFile);

// An http or https URL that leaves the viewer's own origin: opened in the default
// browser instead of replacing the viewer.
bool isExternalWebLink(std::string_view url);

// Only the server's own loopback address and port are accepted as Host, so a page
// elsewhere cannot reach local files through DNS rebinding.
bool allowedHost(std::string_view host);

Reply handleMarkdown(const Site& site, const std::string& file);
Reply handleFile(const Site& site, const std::string& file);
Reply handleListMarkdownFiles(const Site& site, const std::string& file);
Reply handlePage(const Site& site, std::string_view path);

// Headers every answer carries, the library's own included; the page replaces
// the policy with its own. Ranges are not served: files always go whole.
const httplib::Headers& commonHeaders();

// Whether a request may come from where it says it comes from: the viewer's own
// page or a user's navigation, never a page of another site.
bool allowedCaller(std::optional<std::string_view> fetchSite,
                   std::optional<std::string_view> origin);

// What routing looks at; file is the first `file` value ("" when absent).
struct RequestFacts {
  std::string_view path;
  std::string_view host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> fetchSite;
  std::string file;
};

// Every route, whatever the method.
Reply route(const Site& site, const RequestFacts& request);

// An answer for requests refused before routing: a second Host header, a body on
// these routes (none takes one). Nothing for requests that go on to route.
std::optional<Reply> refuseEarly(const httplib::Request& request);

// The library's server with connections handed to a ConnectionHub.
class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(ConnectionLimits limits);
  ~HttpServer() override;
  void stopConnections() { hub_.shutdown(); }

 private:
  bool process_and_close_socket(socket_t sock) override;
  ConnectionHub hub_;
};

// Serves on its own thread. When serving ends with an error it prints "Error: ..."
// and ends the process with status 1.
class ServerTask {
 public:
  explicit ServerTask(Site site);
  ~ServerTask();
  ServerTask(const ServerTask&) = delete;
  ServerTask& operator=(const ServerTask&) = delete;

  void start();
  // Blocks until this task holds the port; a failure to bind ends the process
  // first, so an answer on the port afterwards is this server's own.
  void waitUntilBound();
  // Blocks until serving ends.
  void join();
  // Ends serving and waits for the thread.
  void stop();

 private:
  void serve();

  Site site_;
  HttpServer server_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> bound_{false};
  platform::SocketHandle listenSocket_ = -1;
};

// Polls the URL for up to 5 seconds; the error text, or nothing once any answer arrives.
std::optional<std::string> waitForServer(const std::string& url);

}  // namespace pagelamp
