#include "server.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "conversions.h"
#include "embedded/page_index_html.h"
#include "embedded/page_style_css.h"
#include "embedded/page_viewer_js.h"
#include "files.h"
#include "handler/markdown.h"
#include "json.h"
#include "platform/paths.h"
#include "platform/sockets.h"
#include "platform/system.h"
#include "request_head.h"

namespace pagelamp {
namespace {

constexpr std::string_view jsonType = "application/json";

Reply makeReply(int status, std::string_view contentType, std::string body) {
  Reply reply;
  reply.status = status;
  reply.contentType = contentType;
  reply.body = std::move(body);
  return reply;
}

Reply errorReply(int status, std::string_view message) {
  return makeReply(status, "text/plain; charset=utf-8", std::string(message) + "\n");
}

Reply okReply(std::string_view contentType, std::string body) {
  return makeReply(200, contentType, std::move(body));
}

// The part of a name after its last '/' or '\'.
std::string lastElement(std::string_view name) {
  std::size_t cut = name.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

const char* const portInUseHint =
    "Another pagelamp may already be running; close it and try again.\n"
    "別の pagelamp がすでに起動している可能性があります。終了してから、もう一度お試しください。\n";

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
  if (pages.indexHtml.empty())
    error = "index.html is empty";
  else if (pages.styleCss.empty())
    error = "style.css is empty";
  else if (pages.viewerJs.empty())
    error = "viewer.js is empty";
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

namespace {

std::size_t conversionSlots() { return static_cast<std::size_t>(platform::processorCount()); }

Conversions& conversions() {
  static Conversions shared(conversionSlots(), conversionsWaiting,
                            [](std::string_view document, std::chrono::milliseconds wallLimit) {
                              return handler::MarkdownToHTMLWithin(
                                  document, conversionCpuLimit, wallLimit, conversionMemoryLimit);
                            });
  return shared;
}

Reply openFailure(OpenStatus status) {
  if (status == OpenStatus::denied) return errorReply(404, "File not found");
  return errorReply(400, "Invalid file path");
}

}  // namespace

bool isExternalWebLink(std::string_view url) {
  auto startsWith = [&url](std::string_view prefix) {
    return url.size() >= prefix.size() && equalsIgnoringCase(url.substr(0, prefix.size()), prefix);
  };
  if (!startsWith("http://") && !startsWith("https://")) return false;
  for (const std::string& own :
       {baseURL(), std::string("http://localhost:") + std::to_string(listenPort)}) {
    if (startsWith(own) &&
        (url.size() == own.size() ||
         std::string_view("/?#").find(url[own.size()]) != std::string_view::npos)) {
      return false;
    }
  }
  return true;
}

Reply handleMarkdown(const Site& site, const std::string& file) {
  OpenedDocument document = openAllowedFile(file, site.defaultFile);
  if (document.status != OpenStatus::ok) return openFailure(document.status);
  bool tooLarge = false;
  std::optional<std::string> bytes = readOpenedFile(document.file, maxDocumentBytes, tooLarge);
  if (tooLarge) return errorReply(413, "File too large");
  if (!bytes) return errorReply(404, "File not found");
  const auto arrived = Clock::now();
  ConversionResult result;
  {
    // Waiting here is for processors, not for this client: other requests go on.
    ConnectionHub::lendWorker();
    struct Return {
      ~Return() { ConnectionHub::returnWorker(); }
    } giveBack;
    result =
        conversions().convert(*bytes, arrived + conversionTurnWait, arrived + conversionAnswerTime);
  }
  if (result.outcome == ConversionOutcome::busy) {
    Reply reply = errorReply(503, "Server busy");
    reply.headers.emplace_back("Retry-After", std::to_string(busyRetrySeconds));
    return reply;
  }
  if (result.outcome == ConversionOutcome::tooComplex)
    return errorReply(422, "Document too complex");
  return okReply(jsonType, markdownJSON(result.html));
}

Reply handleFile(const Site& site, const std::string& file) {
  if (file.empty()) return errorReply(400, "Missing file parameter");
  // Only what a document shows (images) and the documents themselves: a page
  // elsewhere learns nothing of other files, not even whether they exist.
  if (!isShownType(file)) return errorReply(403, "Forbidden");
  OpenedDocument document = openAllowedFile(file, site.defaultFile);
  if (document.status != OpenStatus::ok) return openFailure(document.status);
  std::optional<std::uint64_t> size = openedSize(document.file);
  if (!size) return errorReply(404, "File not found");
  // Sent in pieces from the open file: memory stays small whatever its size.
  Reply reply = okReply(contentTypeForPath(document.path), {});
  reply.file = std::move(document.file);
  reply.fileSize = *size;
  return reply;
}

Reply handleListMarkdownFiles(const Site& site, const std::string& file) {
  const std::string& name = file.empty() ? site.defaultFile : file;
  std::optional<std::string> folder;
  OpenedDocument document = openAllowedFile(name, site.defaultFile);
  if (document.status == OpenStatus::ok) {
    folder = cleanPath(
        platform::utf8FromPath(platform::pathFromUtf8(document.path).parent_path()));
  } else {
    folder = resolveBaseDir(name);
  }
  // The folder is opened beneath a root, so a link out of it is refused here too.
  std::optional<std::vector<std::string>> names;
  if (folder) names = listAllowedFolder(*folder);
  if (!names) return errorReply(500, "Failed to read directory");
  if (names->empty()) names->push_back(lastElement(name));
  std::sort(names->begin(), names->end());
  return okReply(jsonType, fileListJSON(*names));
}

Reply handlePage(const Site& site, std::string_view path) {
  if (path == "/") {
    Reply reply = okReply("text/html; charset=utf-8", std::string(site.pages.indexHtml));
    reply.headers.emplace_back("Content-Security-Policy", pagePolicy);
    reply.headers.emplace_back("Referrer-Policy", "no-referrer");
    return reply;
  }
  if (path == "/style.css")
    return okReply("text/css; charset=utf-8", std::string(site.pages.styleCss));
  if (path == "/viewer.js") {
    return okReply("text/javascript; charset=utf-8", std::string(site.pages.viewerJs));
  }
  return errorReply(404, "404 page not found");
}

namespace {

Reply routeOnly(const Site& site, const RequestFacts& request) {
  if (!allowedHost(request.host) || !allowedCaller(request.fetchSite, request.origin))
    return errorReply(403, "Forbidden");
  const std::string_view path = request.path;
  const std::string& file = request.file;
  if (path == "/api/markdown") return handleMarkdown(site, file);
  if (path == "/api/file") return handleFile(site, file);
  if (path == "/api/list") return handleListMarkdownFiles(site, file);
  return handlePage(site, path);
}

// Whether the request announces a body: a length above zero or any transfer coding.
bool carriesBody(const httplib::Request& request) {
  if (request.has_header("Transfer-Encoding")) return true;
  if (!request.has_header("Content-Length")) return false;
  const std::string length = request.get_header_value("Content-Length");
  return length.find_first_not_of('0') != std::string::npos;
}

// Set when a handler of ours answered the request being served on this thread;
// any other answer is the library's own (a head it could not parse).
thread_local bool answeredHere = false;

void deliver(Reply reply, httplib::Response& response) {
  answeredHere = true;
  response.status = reply.status;
  for (auto& [name, value] : reply.headers) {
    response.headers.erase(name);  // a reply's own value replaces the common one
    response.set_header(name.c_str(), value);
  }
  if (!reply.file.valid()) {
    response.set_content(std::move(reply.body), reply.contentType.c_str());
    return;
  }
  auto file = std::make_shared<FileHandle>(std::move(reply.file));
  response.set_content_provider(
      static_cast<std::size_t>(reply.fileSize), reply.contentType.c_str(),
      [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        std::array<char, 65536> buffer{};
        std::size_t want = std::min(length, buffer.size());
        long long n = readOpened(*file, offset, buffer.data(), want);
        // A file that shrank or failed mid-way ends the connection: the length
        // already promised cannot be kept.
        if (n <= 0) return false;
        return sink.write(buffer.data(), static_cast<std::size_t>(n));
      });
}

}  // namespace

Reply route(const Site& site, const RequestFacts& request) {
  try {
    return routeOnly(site, request);
  } catch (const std::bad_alloc&) {
    return errorReply(500, "Out of memory");
  } catch (const std::exception&) {
    return errorReply(500, "Internal error");
  }
}

const httplib::Headers& commonHeaders() {
  static const httplib::Headers headers{
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy", dataPolicy},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Accept-Ranges", "none"},
  };
  return headers;
}

bool allowedCaller(std::optional<std::string_view> fetchSite,
                   std::optional<std::string_view> origin) {
  // Browsers that send fetch metadata say where a request comes from: a user's own
  // navigation ("none") or the page itself.
  if (fetchSite) return *fetchSite == "same-origin" || *fetchSite == "none";
  if (!origin) return true;
  const std::string port = std::to_string(listenPort);
  return equalsIgnoringCase(*origin, std::string("http://") + listenHost + ":" + port) ||
         equalsIgnoringCase(*origin, "http://localhost:" + port);
}

std::optional<Reply> refuseEarly(const httplib::Request& request) {
  std::optional<Reply> reply;
  if (request.get_header_value_count("Host") > 1) {
    reply = errorReply(400, "Bad Request");
  } else if (carriesBody(request)) {
    reply = errorReply(413, "Payload Too Large");
  }
  // The connection ends after a refusal: an unread body cannot start the next request.
  if (reply) reply->headers.emplace_back("Connection", "close");
  return reply;
}

namespace {

// The answer to a head that cannot be read as exactly one request; what follows
// it on the connection cannot be trusted either, so the connection ends.
bool refuseMalformedHead(httplib::Stream& stream) {
  const std::string body = "Bad Request\n";
  std::string answer = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n";
  for (const auto& [name, value] : commonHeaders()) answer += name + ": " + value + "\r\n";
  answer += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  answer += body;
  for (std::size_t done = 0; done < answer.size();) {
    ssize_t n = stream.write(answer.data() + done, answer.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return false;
}

}  // namespace

HttpServer::HttpServer(ConnectionLimits limits)
    : hub_(limits, [this](httplib::Stream& stream, std::string& head, bool lastRequest) {
        if (!acceptRequestHead(head)) return refuseMalformedHead(stream);
        bool closed = false;
        bool refused = false;
        answeredHere = false;
        bool ok =
            process_request(stream, lastRequest, closed, [&refused](httplib::Request& request) {
              // A body is never read: the connection ends after the refusal instead.
              refused = carriesBody(request) || request.get_header_value_count("Host") > 1;
              ConnectionHub::beginResponse();
            });
        // After an answer of the library's own the rest of the stream is not
        // a request it could read either.
        return ok && !closed && !refused && answeredHere;
      }) {}

HttpServer::~HttpServer() { hub_.shutdown(); }

bool HttpServer::process_and_close_socket(socket_t sock) {
  hub_.adopt(static_cast<platform::SocketHandle>(sock));
  return true;
}

namespace {

// Runs each accepted connection's hand-over at once on the accepting thread.
class HandOverQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

namespace {

ConnectionLimits serverLimits() {
  ConnectionLimits limits;
  // Every request inside a conversion may have a worker standing in for it.
  limits.maxWorkers = limits.workers + conversionSlots() + conversionsWaiting;
  return limits;
}

}  // namespace

ServerTask::ServerTask(Site site) : site_(std::move(site)), server_(serverLimits()) {
  // Instead of the library's SO_REUSEPORT, which would let a second server
  // share the port silently.
  server_.set_socket_options([this](socket_t sock) {
    listenSocket_ = static_cast<platform::SocketHandle>(sock);
    platform::claimAddressAlone(listenSocket_);
  });
  server_.new_task_queue = [] { return new HandOverQueue; };
  server_.set_tcp_nodelay(true);
  // Only what the Keep-Alive header announces: the hub enforces these.
  const ConnectionLimits limits = serverLimits();
  server_.set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(limits.idleTimeout).count());
  server_.set_keep_alive_max_count(limits.maxRequestsPerConnection);
  server_.set_payload_max_length(0);
  server_.set_default_headers(commonHeaders());
  // Answers of the library's own (a head it could not parse) end the connection.
  server_.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    if (answeredHere) return;
    response.headers.erase("Keep-Alive");
    response.set_header("Connection", "close");
  });
  server_.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    std::optional<Reply> refusal = refuseEarly(request);
    if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
    deliver(std::move(*refusal), response);
    return httplib::Server::HandlerResponse::Handled;
  });
  server_.set_expect_100_continue_handler(
      [](const httplib::Request& request, httplib::Response& response) {
        std::optional<Reply> refusal = refuseEarly(request);
        if (!refusal) return 100;
        int status = refusal->status;
        deliver(std::move(*refusal), response);
        return status;
      });
  // Whatever escapes a handler is answered plainly, never with its text in a header.
  server_.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        deliver(errorReply(500, "Internal error"), response);
      });
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    auto header = [&request](const char* name) -> std::optional<std::string_view> {
      auto found = request.headers.find(name);
      if (found == request.headers.end()) return std::nullopt;
      return std::string_view(found->second);
    };
    RequestFacts facts;
    facts.path = request.path;
    facts.host = header("Host").value_or("");
    facts.origin = header("Origin");
    facts.fetchSite = header("Sec-Fetch-Site");
    facts.file = request.has_param("file") ? request.get_param_value("file") : "";
    deliver(route(site_, facts), response);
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
    bool inUse = false;
    const std::string reason = platform::lastSocketError(inUse);
    std::fprintf(stderr, "Error: listen on %s:%d: %s\n", listenHost, listenPort, reason.c_str());
    if (inUse) std::fputs(portInUseHint, stderr);
    exitNow(1);
  }
  bound_ = true;
  bound_.notify_all();
  // The library listens with a backlog of 5, which a handful of parallel page
  // loads overflow (each costing a connect retry of a second or more); the
  // backlog can be raised by listening again.
  if (listenSocket_ != -1) platform::listenWithLongBacklog(listenSocket_);
  if (!server_.listen_after_bind() && !stopping_) {
    std::fprintf(stderr, "Error: accepting connections on %s:%d failed\n", listenHost, listenPort);
    exitNow(1);
  }
}

void ServerTask::waitUntilBound() { bound_.wait(false); }

void ServerTask::join() {
  if (thread_.joinable()) thread_.join();
}

void ServerTask::stop() {
  stopping_ = true;
  server_.stop();
  join();
  server_.stopConnections();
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
