#include "server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <sys/socket.h>
#endif

#include "embedded/page_index_html.h"
#include "embedded/page_style_css.h"
#include "embedded/page_viewer_js.h"
#include "files.h"
#include "handler/markdown.h"
#include "json.h"

namespace pagelamp {
namespace {

constexpr std::string_view jsonType = "application/json";

Reply errorReply(int status, std::string_view message) {
  return Reply{status, "text/plain; charset=utf-8", std::string(message) + "\n"};
}

Reply okReply(std::string_view contentType, std::string body) {
  return Reply{200, std::string(contentType), std::move(body)};
}

// The part of a name after its last '/' or '\'.
std::string lastElement(std::string_view name) {
  std::size_t cut = name.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void setSocketOptions(socket_t sock) {
  // The library's default SO_REUSEPORT would let a second server share the port
  // silently instead of failing; on Windows SO_REUSEADDR would even let it take over.
  int yes = 1;
#ifdef _WIN32
  setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
#else
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof(yes));
#endif
}

}  // namespace

void exitNow(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

PageFiles loadPageFiles(std::string& error) {
  PageFiles pages{embedded::page_index_html(), embedded::page_style_css(),
                  embedded::page_viewer_js()};
  error.clear();
  if (pages.indexHtml.empty()) error = "index.html is empty";
  else if (pages.styleCss.empty()) error = "style.css is empty";
  else if (pages.viewerJs.empty()) error = "viewer.js is empty";
  return pages;
}

std::string baseURL() {
  std::string url = "http://";
  url.append(listenHost).append(":").append(std::to_string(listenPort));
  return url;
}

std::string queryEscape(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                 (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0f];
    }
  }
  return out;
}

std::string pageURL(const std::string& defaultFile) {
  return baseURL() + "/?file=" + queryEscape(defaultFile);
}

bool allowedHost(std::string_view host) {
  std::string own = std::string(listenHost).append(":").append(std::to_string(listenPort));
  std::string named = std::string("localhost:").append(std::to_string(listenPort));
  return equalsIgnoringCase(host, own) || equalsIgnoringCase(host, named);
}

Reply handleMarkdown(const Site& site, const std::string& file) {
  std::optional<std::string> path = resolveFilePath(file, site.defaultFile);
  if (!path) return errorReply(400, "Invalid file path");
  std::optional<std::string> bytes = readRegularFile(*path);
  if (!bytes) return errorReply(404, "File not found");
  return okReply(jsonType, markdownJSON(handler::MarkdownToHTML(*bytes)));
}

Reply handleFile(const Site& site, const std::string& file) {
  if (file.empty()) return errorReply(400, "Missing file parameter");
  std::optional<std::string> path = resolveFilePath(file, site.defaultFile);
  if (!path) return errorReply(400, "Invalid file path");
  std::optional<std::string> bytes = readRegularFile(*path);
  if (!bytes) return errorReply(404, "File not found");
  return okReply(contentTypeForPath(*path), std::move(*bytes));
}

Reply handleListMarkdownFiles(const Site& site, const std::string& file) {
  const std::string& name = file.empty() ? site.defaultFile : file;
  std::optional<std::string> folder;
  if (std::optional<std::string> path = resolveFilePath(name, site.defaultFile)) {
    folder = cleanPath(std::filesystem::path(*path).parent_path().string());
    // A file inside a root can be reached through a folder link that leads outside.
    if (!isSafePath(*folder, allowedRoots())) folder.reset();
  } else {
    folder = resolveBaseDir(name);
  }
  std::optional<std::vector<std::string>> names;
  if (folder) names = findMarkdownFiles(*folder);
  if (!names) return errorReply(500, "Failed to read directory");
  if (names->empty()) names->push_back(lastElement(name));
  std::sort(names->begin(), names->end());
  return okReply(jsonType, fileListJSON(*names));
}

Reply handlePage(const Site& site, std::string_view path) {
  if (path == "/") return okReply("text/html; charset=utf-8", std::string(site.pages.indexHtml));
  if (path == "/style.css") return okReply("text/css; charset=utf-8", std::string(site.pages.styleCss));
  if (path == "/viewer.js") {
    return okReply("text/javascript; charset=utf-8", std::string(site.pages.viewerJs));
  }
  return errorReply(404, "404 page not found");
}

Reply route(const Site& site, std::string_view path, std::string_view host, const std::string& file) {
  if (!allowedHost(host)) return errorReply(403, "Forbidden");
  if (path == "/api/markdown") return handleMarkdown(site, file);
  if (path == "/api/file") return handleFile(site, file);
  if (path == "/api/list") return handleListMarkdownFiles(site, file);
  return handlePage(site, path);
}

ServerTask::ServerTask(Site site) : site_(std::move(site)) {
  server_.set_socket_options(setSocketOptions);
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    const std::string file = request.has_param("file") ? request.get_param_value("file") : "";
    Reply reply = route(site_, request.path, request.get_header_value("Host"), file);
    response.status = reply.status;
    response.set_content(std::move(reply.body), reply.contentType.c_str());
  };
  // Every method reaches the same routes.
  const std::string everyPath = ".*";
  server_.Get(everyPath, handler);
  server_.Post(everyPath, handler);
  server_.Put(everyPath, handler);
  server_.Patch(everyPath, handler);
  server_.Delete(everyPath, handler);
  server_.Options(everyPath, handler);
}

ServerTask::~ServerTask() { stop(); }

void ServerTask::start() {
  thread_ = std::thread([this] { serve(); });
}

void ServerTask::serve() {
  // Printed before binding, so it appears even when binding fails.
  std::printf("Pagelamp listening on %s\n", baseURL().c_str());
  std::fflush(stdout);
  errno = 0;
  if (!server_.bind_to_port(listenHost, listenPort)) {
    int code = errno;
    std::string reason = code != 0 ? std::error_code(code, std::generic_category()).message()
                                   : std::string("cannot bind");
    std::fprintf(stderr, "Error: listen on %s:%d: %s\n", listenHost, listenPort, reason.c_str());
    exitNow(1);
  }
  if (!server_.listen_after_bind() && !stopping_) {
    std::fprintf(stderr, "Error: accepting connections on %s:%d failed\n", listenHost, listenPort);
    exitNow(1);
  }
}

void ServerTask::join() {
  if (thread_.joinable()) thread_.join();
}

void ServerTask::stop() {
  stopping_ = true;
  server_.stop();
  join();
}

std::optional<std::string> waitForServer(const std::string& url) {
  // url is "http://host:port/path": the client takes the first part, Get the rest.
  std::size_t hostStart = url.find("://");
  hostStart = hostStart == std::string::npos ? 0 : hostStart + 3;
  std::size_t pathStart = url.find('/', hostStart);
  std::string origin = url.substr(0, pathStart);
  std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    httplib::Client client(origin);
    if (auto response = client.Get(path.c_str())) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "timed out waiting for server";
}

}  // namespace pagelamp
