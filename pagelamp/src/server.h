// The viewer's HTTP side: routes, handlers and the server task on 127.0.0.1:8080.
#pragma once

#include <httplib.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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

struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;
};

// Ends the process at once with flushed output; the server thread is not unwound.
[[noreturn]] void exitNow(int status);

// The built-in page files, or the reason they cannot be used.
PageFiles loadPageFiles(std::string& error);

std::string baseURL();
// Query encoding: space as '+', every byte but ASCII letters, digits and "-_.~" as %XX.
std::string queryEscape(std::string_view value);
std::string pageURL(const std::string& defaultFile);

// Only the server's own loopback address and port are accepted as Host, so a page
// elsewhere cannot reach local files through DNS rebinding.
bool allowedHost(std::string_view host);

Reply handleMarkdown(const Site& site, const std::string& file);
Reply handleFile(const Site& site, const std::string& file);
Reply handleListMarkdownFiles(const Site& site, const std::string& file);
Reply handlePage(const Site& site, std::string_view path);

// Every route, whatever the method; file is the first `file` value ("" when absent).
Reply route(const Site& site, std::string_view path, std::string_view host, const std::string& file);

// Serves on its own thread. When serving ends with an error it prints "Error: ..."
// and ends the process with status 1.
class ServerTask {
 public:
  explicit ServerTask(Site site);
  ~ServerTask();
  ServerTask(const ServerTask&) = delete;
  ServerTask& operator=(const ServerTask&) = delete;

  void start();
  // Blocks until serving ends.
  void join();
  // Ends serving and waits for the thread.
  void stop();

 private:
  void serve();

  Site site_;
  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

// Polls the URL for up to 5 seconds; the error text, or nothing once any answer arrives.
std::optional<std::string> waitForServer(const std::string& url);

}  // namespace pagelamp
