// Connections of the viewer's server. One thread waits on every open connection
// until a complete request head has arrived (or its time is up); only then does a
// worker take it. Slow or idle clients therefore hold no worker, and a fixed pool
// serves everyone else at once. At the connection cap a new client is admitted by
// closing a connection that has no complete request: idle kept ones first, then
// the one whose head has been arriving longest.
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

#include "platform/sockets.h"

namespace pagelamp {

struct ConnectionLimits {
  std::size_t workers = 16;
  std::size_t maxConnections = 512;      // beyond it, one without a complete request is closed
  std::size_t maxWorkers = 64;           // workers plus those standing in for lent ones
  std::size_t maxHeadBytes = 32 * 1024;  // request line and headers
  std::size_t maxRequestsPerConnection = 100;
  std::chrono::milliseconds headTimeout{10000};      // whole head of a new connection
  std::chrono::milliseconds idleTimeout{5000};       // between requests of a kept connection
  std::chrono::milliseconds responseTimeout{60000};  // handling and writing one answer
};

struct Connection;

// Serves one request. head holds its request line and header lines up to the
// empty line (or up to a line ended by a bare LF, which no valid head holds); it
// may be inspected and edited before stream reads it, followed by whatever came
// after it. lastRequest asks for "Connection: close". Returns whether the
// connection may carry another request.
using ServeRequest =
    std::function<bool(httplib::Stream& stream, std::string& head, bool lastRequest)>;

class ConnectionHub {
 public:
  ConnectionHub(ConnectionLimits limits, ServeRequest serve);
  ~ConnectionHub();
  ConnectionHub(const ConnectionHub&) = delete;
  ConnectionHub& operator=(const ConnectionHub&) = delete;

  // Takes over an accepted socket; safe from any thread.
  void adopt(platform::SocketHandle socket);
  // Closes every connection and ends the threads.
  void shutdown();

  // Extends the deadline of the request being served on this thread: called once
  // its head has been read, for handling and writing the answer.
  static void beginResponse();

  // Called by a worker around a long wait that is not its connection's fault
  // (a turn at a shared, bounded resource): another worker stands in meanwhile,
  // so waiting requests never keep the others from being served.
  static void lendWorker();
  static void returnWorker();

 private:
  void pollLoop();
  void workerLoop();
  void handOver(std::unique_ptr<Connection> connection);
  void wake();
  void startWorker();

  ConnectionLimits limits_;
  ServeRequest serve_;
  platform::SocketWaiter waiter_;

  std::mutex mutex_;
  std::condition_variable ready_;
  bool stopping_ = false;
  std::deque<std::unique_ptr<Connection>> incoming_;  // new or returned, for the poller
  std::deque<std::unique_ptr<Connection>> jobs_;      // complete heads, for the workers
  std::size_t open_ = 0;
  std::size_t lent_ = 0;

  std::thread poller_;
  std::vector<std::thread> workers_;
};

}  // namespace pagelamp
