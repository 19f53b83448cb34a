/*
 * Keeps accepted sockets in one poller thread until a whole request head is buffered, then passes
 * the connection to a pool of workers that run the serve callback over a stream that replays the
 * head and then reads the socket. adopt and handOver put connections on incoming_; pollLoop moves
 * them into its own waiting list, reads into their buffers and moves those with complete heads
 * onto jobs_; workerLoop takes them from jobs_ and either hands them back for another request or
 * closes them. The queues, open_, lent_ and stopping_ are guarded by mutex_; open_ rises in adopt
 * and falls wherever a counted connection is dropped.
 */
#include "connections.h"

#include <algorithm>
#include <cstring>

#include "platform/sockets.h"

namespace pagelamp {

using Clock = std::chrono::steady_clock;

// Owns a socket and its receive buffer; consumed marks how much of buffer has been handed out, and
// only the poller erases those bytes, when new data arrives. deadline is the one time limit,
// checked both by the poller and by BufferedStream waits, and is reset for the head, idle and
// response phases.
struct Connection {
  platform::SocketHandle socket = -1;
  std::string buffer;  // received and not yet consumed
  std::size_t consumed = 0;
  Clock::time_point deadline;
  Clock::time_point since;  // when its current head began, or its idle time
  // Counts requests begun on this connection; idle() needs it nonzero to tell a kept connection
  // from a new one.
  std::size_t served = 0;

  // Resetting or erasing the owning unique_ptr anywhere therefore closes the socket; -1 means
  // there is none.
  ~Connection() {
    if (socket != -1) platform::closeSocket(socket);
  }

  // Where the buffered head ends: after its empty line, or after the first line
  // ended by a bare LF (a malformed head, judged by whoever serves it).
  std::size_t headEnd() const {
    std::size_t crlf = buffer.find("\r\n\r\n", consumed);
    std::size_t limit = crlf == std::string::npos ? buffer.size() : crlf;
    // Only LFs before the first CRLFCRLF are checked. For "GET /\r\nHost: a\r\n\r\n" the LF at 6
    // follows a CR, so the loop ends and the result is 16 + 4 = 20; for "GET /\nX" the LF at 5
    // follows '/', giving 6. An LF at consumed counts as bare because no CR of this head precedes
    // it.
    for (std::size_t i = buffer.find('\n', consumed); i < limit; i = buffer.find('\n', i + 1)) {
      if (i == consumed || buffer[i - 1] != '\r') return i + 1;
    }
    // npos means more bytes are needed, so the poller keeps the connection waiting.
    return crlf == std::string::npos ? std::string::npos : crlf + 4;
  }
  bool headComplete() const { return headEnd() != std::string::npos; }
  // A kept connection with a partial next request buffered is not idle, so eviction prefers
  // connections with nothing pending.
  bool idle() const { return served > 0 && consumed == buffer.size(); }

  // Called only once headComplete() holds; bytes after the head stay in buffer for the stream to
  // read as the body or the next request.
  std::string takeHead() {
    std::size_t end = headEnd();
    std::string head = buffer.substr(consumed, end - consumed);
    consumed = end;
    return head;
  }
};

namespace {

// Set per worker thread so the static beginResponse, lendWorker and returnWorker find their
// connection and hub without a parameter; on any other thread they stay null and those calls do
// nothing. servedHere is set only while serve_ runs.
thread_local Connection* servedHere = nullptr;
thread_local std::chrono::milliseconds responseTimeoutHere{0};
thread_local ConnectionHub* hubHere = nullptr;

// Waits until the socket is readable (or writable) or the deadline passes.
bool waitFor(platform::SocketHandle socket, bool writable, Clock::time_point deadline) {
  // Waits in slices of at most one second, recomputing the time left each time; with 2.5 s left it
  // may wait 1000, 1000 and then 500 ms, and returns false once no whole millisecond remains.
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (platform::waitForSocket(socket, writable, std::min(left, std::chrono::milliseconds(1000))))
      return true;
  }
}

// A connection seen by the HTTP library: the buffered head first, then the
// socket, every wait bounded by the connection's deadline.
class BufferedStream : public httplib::Stream {
 public:
  // Holds references: head and the connection must outlive the stream, as they do within one
  // workerLoop iteration.
  BufferedStream(Connection& c, const std::string& head) : c_(c), head_(head) {}

  // Answers at once while head or buffered bytes remain; otherwise blocks until the socket is
  // readable or the deadline passes.
  bool is_readable() const override {
    return headRead_ < head_.size() || c_.consumed < c_.buffer.size() ||
           waitFor(c_.socket, false, c_.deadline);
  }
  bool is_writable() const override { return waitFor(c_.socket, true, c_.deadline); }

  // Each call draws from one source only (the head, then leftover buffered bytes, then the
  // socket), so it may return fewer bytes than asked.
  ssize_t read(char* ptr, size_t size) override {
    if (headRead_ < head_.size()) {
      std::size_t n = std::min(size, head_.size() - headRead_);
      std::memcpy(ptr, head_.data() + headRead_, n);
      headRead_ += n;
      return static_cast<ssize_t>(n);
    }
    if (c_.consumed < c_.buffer.size()) {
      std::size_t n = std::min(size, c_.buffer.size() - c_.consumed);
      std::memcpy(ptr, c_.buffer.data() + c_.consumed, n);
      c_.consumed += n;
      return static_cast<ssize_t>(n);
    }
    // A negative result other than socketFailed is retried after the next wait; 0 is passed on as
    // end of stream.
    for (;;) {
      if (!waitFor(c_.socket, false, c_.deadline)) return -1;
      long long n = platform::receiveSome(c_.socket, ptr, size);
      if (n >= 0) return static_cast<ssize_t>(n);
      if (n == platform::socketFailed) return -1;
    }
  }

  // Like read, a write may send only part of size, and a negative result other than socketFailed
  // is retried.
  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      if (!waitFor(c_.socket, true, c_.deadline)) return -1;
      long long n = platform::sendSome(c_.socket, ptr, size);
      if (n >= 0) return static_cast<ssize_t>(n);
      if (n == platform::socketFailed) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    platform::socketAddress(c_.socket, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    platform::socketAddress(c_.socket, false, ip, port);
  }
  socket_t socket() const override { return static_cast<socket_t>(c_.socket); }

 private:
  Connection& c_;
  const std::string& head_;
  std::size_t headRead_ = 0;
};

// The connection to close so that a new one fits: the longest idle kept one,
// else the one whose head has been arriving longest; none when all are served.
std::vector<std::unique_ptr<Connection>>::iterator evictionVictim(
    std::vector<std::unique_ptr<Connection>>& waiting) {
  // Puts idle connections before others and, within each group, the older since first, so
  // min_element picks the longest-idle kept one, else the oldest arriving head; an empty list
  // gives end().
  auto worse = [](const std::unique_ptr<Connection>& a, const std::unique_ptr<Connection>& b) {
    if (a->idle() != b->idle()) return a->idle();
    return a->since < b->since;
  };
  return std::min_element(waiting.begin(), waiting.end(), worse);
}

}  // namespace

// The poller starts first; workers are started under the lock because a running worker may already
// call lendWorker, which also grows workers_.
ConnectionHub::ConnectionHub(ConnectionLimits limits, ServeRequest serve)
    : limits_(limits), serve_(std::move(serve)) {
  poller_ = std::thread([this] { pollLoop(); });
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < limits_.workers; ++i) startWorker();
}

ConnectionHub::~ConnectionHub() { shutdown(); }

void ConnectionHub::wake() { waiter_.wake(); }

void ConnectionHub::startWorker() {
  workers_.emplace_back([this] { workerLoop(); });
}

void ConnectionHub::lendWorker() {
  ConnectionHub* hub = hubHere;
  if (hub == nullptr) return;
  std::lock_guard lock(hub->mutex_);
  ++hub->lent_;
  if (!hub->stopping_ && hub->workers_.size() - hub->lent_ < hub->limits_.workers &&
      hub->workers_.size() < hub->limits_.maxWorkers) {
    hub->startWorker();
  }
}

void ConnectionHub::returnWorker() {
  ConnectionHub* hub = hubHere;
  if (hub == nullptr) return;
  std::lock_guard lock(hub->mutex_);
  --hub->lent_;
}

void ConnectionHub::adopt(platform::SocketHandle socket) {
  auto connection = std::make_unique<Connection>();
  connection->socket = socket;
  {
    std::lock_guard lock(mutex_);
    // Past the cap the poller closes one without a request; this bound holds
    // when every connection is being served.
    if (stopping_ || open_ >= 2 * limits_.maxConnections) return;  // the destructor closes it
    ++open_;
  }
  // Small answers go out at once instead of waiting for the peer's delayed ACK.
  platform::prepareConnection(socket);
  // The head timeout counts from adoption, so time spent in incoming_ counts against it.
  connection->since = Clock::now();
  connection->deadline = connection->since + limits_.headTimeout;
  handOver(std::move(connection));
}

// Used for new and kept connections alike; once stopping, the connection is dropped and uncounted
// here. wake interrupts the poller's socket wait so it takes the connection without waiting out up
// to a second.
void ConnectionHub::handOver(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      --open_;
      return;
    }
    incoming_.push_back(std::move(connection));
  }
  wake();
}

// A second call returns early once the poller is joined. Setting stopping_ first also stops
// lendWorker from adding threads while workers_ is joined; a worker inside serve_ finishes that
// request before it can be joined. Clearing the queues last closes connections never served.
void ConnectionHub::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && !poller_.joinable()) return;
    stopping_ = true;
  }
  ready_.notify_all();
  wake();
  if (poller_.joinable()) poller_.join();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  std::lock_guard lock(mutex_);
  incoming_.clear();
  jobs_.clear();
}

// waiting is touched only by this thread, so connection buffers are read and written without the
// lock.
void ConnectionHub::pollLoop() {
  std::vector<std::unique_ptr<Connection>> waiting;
  std::vector<platform::SocketHandle> sockets;
  std::vector<char> scratch(16384);
  for (;;) {
    std::vector<std::unique_ptr<Connection>> dispatch;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      for (auto& c : incoming_) waiting.push_back(std::move(c));
      incoming_.clear();
      // Each pass trims back to maxConnections, closing one evictable connection per step, until
      // none is left to evict.
      while (open_ > limits_.maxConnections) {
        auto victim = evictionVictim(waiting);
        if (victim == waiting.end()) break;
        waiting.erase(victim);
        --open_;
      }
    }

    // Hand out complete heads (also pipelined ones already buffered); drop
    // connections whose time is up.
    auto now = Clock::now();
    std::size_t closed = 0;
    for (auto& c : waiting) {
      if (c->headComplete()) {
        dispatch.push_back(std::move(c));
      } else if (now >= c->deadline) {
        c.reset();
        ++closed;
      }
    }
    waiting.erase(std::remove(waiting.begin(), waiting.end(), nullptr), waiting.end());
    if (!dispatch.empty() || closed > 0) {
      std::lock_guard lock(mutex_);
      open_ -= closed;
      for (auto& c : dispatch) jobs_.push_back(std::move(c));
    }
    if (!dispatch.empty()) ready_.notify_all();

    // Sleeps at most a second or until the nearest deadline; the extra millisecond keeps a
    // deadline 0.4 ms away (cast to 0 ms) from causing a zero-length wait that returns before it
    // passes.
    Clock::time_point next = now + std::chrono::seconds(1);
    sockets.clear();
    for (auto& c : waiting) {
      sockets.push_back(c->socket);
      next = std::min(next, c->deadline);
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
    // The returned indexes refer to sockets, which match waiting's order because it was just built
    // from it.
    std::vector<std::size_t> ready =
        waiter_.wait(sockets, std::max(wait, std::chrono::milliseconds(0)) + std::chrono::milliseconds(1));
    closed = 0;
    for (std::size_t i : ready) {
      Connection& c = *waiting[i];
      long long got = platform::receiveSome(c.socket, scratch.data(), scratch.size());
      bool gone = got == 0 || got == platform::socketFailed;
      if (got > 0) {
        // Consumed bytes are compacted only here, when new data arrives.
        if (c.consumed > 0) {
          c.buffer.erase(0, c.consumed);
          c.consumed = 0;
        }
        c.buffer.append(scratch.data(), static_cast<std::size_t>(got));
        // Only a head still incomplete past maxHeadBytes closes the connection; once the head is
        // complete, data beyond the limit (a body or pipelined requests) stays buffered.
        if (c.buffer.size() > limits_.maxHeadBytes && !c.headComplete()) gone = true;
      }
      if (gone) {
        waiting[i].reset();
        ++closed;
      }
    }
    if (closed > 0) {
      waiting.erase(std::remove(waiting.begin(), waiting.end(), nullptr), waiting.end());
      std::lock_guard lock(mutex_);
      open_ -= closed;
    }
  }
  std::lock_guard lock(mutex_);
  // The connections left in waiting close with the vector, so they leave the count here.
  open_ -= waiting.size();
}

// Called by the serve callback after the head, so reading the rest and writing the answer get
// responseTimeout instead of the head's limit.
void ConnectionHub::beginResponse() {
  if (servedHere != nullptr) servedHere->deadline = Clock::now() + responseTimeoutHere;
}

void ConnectionHub::workerLoop() {
  responseTimeoutHere = limits_.responseTimeout;
  hubHere = this;
  for (;;) {
    std::unique_ptr<Connection> c;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      c = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Reading the rest of the head must not outlast the head's own time.
    c->deadline = Clock::now() + limits_.headTimeout;
    // Counted before serving, so with maxRequestsPerConnection 100 the 100th request is told it is
    // the last and the connection is closed afterwards whatever serve_ returns.
    ++c->served;
    std::string head = c->takeHead();
    BufferedStream stream(*c, head);
    servedHere = c.get();
    bool keep = serve_(stream, head, c->served >= limits_.maxRequestsPerConnection);
    servedHere = nullptr;
    // A kept connection goes back to the poller with the idle timeout, where a pipelined head
    // already buffered is dispatched on its next pass.
    if (keep && c->served < limits_.maxRequestsPerConnection) {
      c->since = Clock::now();
      c->deadline = c->since + limits_.idleTimeout;
      handOver(std::move(c));
    } else {
      c.reset();
      std::lock_guard lock(mutex_);
      --open_;
    }
  }
}

}  // namespace pagelamp
