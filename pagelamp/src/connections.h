// Connections of the viewer's server. One thread waits on every open connection
// until a complete request head has arrived (or its time is up); only then does a
// worker take it. Slow or idle clients therefore hold no worker, and a fixed pool
// serves everyone else at once.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pagelamp {

struct ConnectionLimits {
  std::size_t workers = 16;
  std::size_t maxConnections = 512;      // further ones are closed at once
  std::size_t maxHeadBytes = 32 * 1024;  // request line and headers
  std::size_t maxRequestsPerConnection = 100;
  std::chrono::milliseconds headTimeout{10000};      // whole head of a new connection
  std::chrono::milliseconds idleTimeout{5000};       // between requests of a kept connection
  std::chrono::milliseconds responseTimeout{60000};  // handling and writing one answer
};

struct Connection;

// Serves one request whose head is buffered in stream; lastRequest asks for
// "Connection: close". Returns whether the connection may carry another request.
using ServeRequest = std::function<bool(httplib::Stream& stream, bool lastRequest)>;

class ConnectionHub {
 public:
  ConnectionHub(ConnectionLimits limits, ServeRequest serve);
  ~ConnectionHub();
  ConnectionHub(const ConnectionHub&) = delete;
  ConnectionHub& operator=(const ConnectionHub&) = delete;

  // Takes over an accepted socket; safe from any thread.
  void adopt(int socket);
  // Closes every connection and ends the threads.
  void shutdown();

  // Extends the deadline of the request being served on this thread: called once
  // its head has been read, for handling and writing the answer.
  static void beginResponse();

 private:
  void pollLoop();
  void workerLoop();
  void handOver(std::unique_ptr<Connection> connection);
  void wake();

  ConnectionLimits limits_;
  ServeRequest serve_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;

  std::mutex mutex_;
  std::condition_variable ready_;
  bool stopping_ = false;
  std::deque<std::unique_ptr<Connection>> incoming_;  // new or returned, for the poller
  std::deque<std::unique_ptr<Connection>> jobs_;      // complete heads, for the workers
  std::size_t open_ = 0;

  std::thread poller_;
  std::vector<std::thread> workers_;
};

}  // namespace pagelamp
