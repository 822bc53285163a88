#include "http/serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quoll::server::http {
namespace {

using Clock = std::chrono::steady_clock;

// The answer to a connection the server cannot take now.
const std::string& busy() {
  static const std::string answer = [] {
    std::string body = R"({"ok":false,"error":"busy","message":"the server is busy : try again in a moment"})";
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }();
  return answer;
}
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr size_t kFlushAt = 1 << 20;
constexpr std::chrono::seconds kWriteTime{30};

// An open connection and what has been read from it but not yet parsed.
struct Conn {
  int fd = -1;
  std::string in;  // received bytes; those before `pos` are consumed
  size_t pos = 0;
  Clock::time_point deadline;  // for the next request to be whole, or to start
  Clock::time_point started;   // the first byte of the request arrived
  bool busy = false;           // some bytes of the next request arrived
  bool armed = false;          // registered with epoll
  bool eof = false;            // the peer sends no more
  size_t reserved = 0;         // bytes of the buffer budget held for this request
  size_t served = 0;           // requests answered
  ~Conn() {
    if (fd >= 0) ::close(fd);
  }
  size_t pending() const { return in.size() - pos; }
  void compact() {
    if (pos == 0) return;
    in.erase(0, pos);
    pos = 0;
  }
};
using ConnPtr = std::unique_ptr<Conn>;

// Best effort: a short answer on a socket that is about to be closed.
void sayAndClose(int fd, std::string_view text) {
  [[maybe_unused]] ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool sameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

RequestHead ScanHead(std::string& in, size_t pos, bool& expect) {
  using Head = RequestHead;
  Head h;
  size_t end = in.find("\r\n\r\n", pos);
  if (end == std::string::npos) return h;
  h.size = end + 4 - pos;
  h.state = Head::Known;
  bool have_length = false;
  size_t line = in.find("\r\n", pos) + 2;  // past the request line (found: end is a line end)
  while (line < end + 2) {
    size_t next = in.find("\r\n", line);
    std::string_view header(in.data() + line, next - line);
    size_t colon = header.find(':');
    std::string_view name = colon == std::string_view::npos ? header : header.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : trim(header.substr(colon + 1));
    if (sameWord(name, "content-length")) {
      size_t n = 0;
      bool digits = !value.empty() && value.size() <= 18 &&
                    std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (digits) n = std::stoull(std::string(value));
      if (!digits || (have_length && n != h.length)) {
        h.state = Head::Stream;
      } else {
        h.length = n;
        have_length = true;
      }
    } else if (sameWord(name, "transfer-encoding")) {
      h.state = Head::Stream;
    } else if (sameWord(name, "expect")) {
      expect = expect || sameWord(value, "100-continue");
      in.erase(line, next + 2 - line);
      end -= next + 2 - line;
      h.size -= next + 2 - line;
      continue;
    }
    line = next + 2;
  }
  return h;
}

namespace {

// A connection as httplib reads and writes it: reads come from what the
// watching thread buffered first; writes are gathered and sent at once.
class ConnStream : public httplib::Stream {
 public:
  ConnStream(Conn& c, Clock::time_point read_deadline) : c_(c), read_deadline_(read_deadline) {}

  bool is_readable() const override { return c_.pending() > 0 || wait(POLLIN, read_deadline_); }
  bool is_writable() const override { return !failed_; }

  ssize_t read(char* ptr, size_t size) override {
    if (c_.pending() == 0) {
      // The request goes on beyond what was buffered: send what is pending
      // first (a 100 Continue, say), then wait for the rest within the limit.
      if (!Flush()) return -1;
      if (!wait(POLLIN, read_deadline_)) return -1;
      char buf[16 << 10];
      ssize_t n = ::recv(c_.fd, buf, sizeof buf, 0);
      if (n <= 0) return -1;
      c_.in.assign(buf, static_cast<size_t>(n));
      c_.pos = 0;
    }
    size_t n = std::min(size, c_.pending());
    std::memcpy(ptr, c_.in.data() + c_.pos, n);
    c_.pos += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (failed_) return -1;
    out_.append(ptr, size);
    if (out_.size() >= kFlushAt && !Flush()) return -1;
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  socket_t socket() const override { return c_.fd; }

  // Sends everything written so far; false when the peer is gone.
  bool Flush() {
    auto deadline = Clock::now() + kWriteTime;
    size_t done = 0;
    while (!failed_ && done < out_.size()) {
      ssize_t n = ::send(c_.fd, out_.data() + done, out_.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (!wait(POLLOUT, deadline)) failed_ = true;
      } else {
        failed_ = true;
      }
    }
    out_.clear();
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  bool wait(short what, Clock::time_point deadline) const {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{c_.fd, what, 0};
      int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  }

  void address(bool peer, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    int r = peer ? ::getpeername(c_.fd, reinterpret_cast<sockaddr*>(&a), &len)
                 : ::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (r != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
      ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      port = ntohs(v6->sin6_port);
    }
    ip = text;
  }

  Conn& c_;
  Clock::time_point read_deadline_;
  std::string out_;
  bool failed_ = false;
};

// Runs fn() where it is given: the accepting thread only passes sockets on.
class Inline : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

struct Server::Loop {
  Loop(Server& s, ServeOptions o) : srv(s), opt(o) {
    ep = ::epoll_create1(EPOLL_CLOEXEC);
    wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, wake, &ev);
    watcher = std::thread([this] { watch(); });
    for (size_t i = 0; i < opt.workers; ++i) workers.emplace_back([this] { work(); });
  }

  ~Loop() {
    Stop();
    ::close(ep);
    ::close(wake);
  }

  void Stop() {
    if (stopped.exchange(true)) return;
    signal();
    if (watcher.joinable()) watcher.join();
    {
      std::lock_guard lock(work_mu);
      stopping = true;
    }
    work_cv.notify_all();
    for (auto& w : workers)
      if (w.joinable()) w.join();
    std::lock_guard lock(mu);
    arriving.clear();
  }

  // From the accepting thread.
  void Accept(int fd) {
    if (open.load() >= opt.max_connections || stopped.load()) {
      sayAndClose(fd, busy());
      ::close(fd);
      return;
    }
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->deadline = Clock::now() + opt.headers;
    open++;
    give(std::move(c));
  }

 private:
  // Hands a connection to the watching thread.
  void give(ConnPtr c) {
    {
      std::lock_guard lock(mu);
      arriving.push_back(std::move(c));
    }
    signal();
  }

  void signal() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
  }

  void drop(ConnPtr c) {
    if (!c) return;
    release(*c);
    c.reset();
    open--;
  }

  void release(Conn& c) {
    buffered -= c.reserved;
    c.reserved = 0;
  }

  // The watching thread.
  void watch() {
    std::vector<epoll_event> events(256);
    auto last_sweep = Clock::now();
    while (!stopped.load()) {
      int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
      for (int i = 0; i < n; ++i) {
        int fd = events[static_cast<size_t>(i)].data.fd;
        if (fd == wake) {
          uint64_t count;
          [[maybe_unused]] ssize_t r = ::read(wake, &count, sizeof count);
          continue;
        }
        auto it = watched.find(fd);
        if (it == watched.end()) continue;
        ConnPtr c = std::move(it->second);
        watched.erase(it);
        c->armed = true;  // still registered, disarmed until re-armed
        if (receive(*c)) consider(std::move(c));
        else drop(std::move(c));
      }
      std::vector<ConnPtr> fresh;
      {
        std::lock_guard lock(mu);
        fresh.swap(arriving);
      }
      for (auto& c : fresh) consider(std::move(c));
      auto now = Clock::now();
      if (now - last_sweep >= std::chrono::milliseconds(100)) {
        last_sweep = now;
        for (auto it = watched.begin(); it != watched.end();) {
          if (it->second->deadline <= now) {
            // Too slow: the request (or the next one) did not come in time.
            drop(std::move(it->second));
            it = watched.erase(it);
          } else {
            ++it;
          }
        }
      }
    }
    for (auto& [fd, c] : watched) drop(std::move(c));
    watched.clear();
  }

  // Reads what the socket has; false when the connection is over.
  bool receive(Conn& c) {
    char buf[16 << 10];
    for (;;) {
      ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        c.in.append(buf, static_cast<size_t>(n));
        // No more than the request can use: consider() decides, and the
        // rest waits in the socket.
        if (c.pending() > c.reserved + opt.max_header_bytes) return true;
        if (static_cast<size_t>(n) < sizeof buf) return true;
        continue;
      }
      if (n == 0) {
        // A request sent in full before the peer shut its side still counts.
        c.eof = true;
        return c.pending() > 0;
      }
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
  }

  // Decides about a connection with new bytes (or none): hand it to a worker
  // when a request is whole, keep watching it otherwise.
  void consider(ConnPtr c) {
    auto now = Clock::now();
    if (c->pending() == 0) {
      if (c->eof) return drop(std::move(c));
      c->compact();
      return watchFor(std::move(c));
    }
    if (!c->busy) {
      c->busy = true;
      c->started = now;
      c->deadline = now + opt.headers;
    }
    bool expect = false;
    RequestHead h = ScanHead(c->in, c->pos, expect);
    if (h.state == RequestHead::Partial) {
      if (c->pending() > opt.max_header_bytes || c->eof) return drop(std::move(c));
      return watchFor(std::move(c));
    }
    if (h.state == RequestHead::Stream || h.length > srv.payload_max_length_) return dispatch(std::move(c));
    if (c->reserved == 0 && h.length > 0) {
      if (buffered.load() + h.length > opt.max_buffered) {
        sayAndClose(c->fd, busy());
        return drop(std::move(c));
      }
      buffered += h.length;
      c->reserved = h.length;
      c->in.reserve(c->pos + h.size + h.length);
      auto body_time = std::chrono::milliseconds(h.length * 1000 / std::max<size_t>(opt.body_rate, 1));
      c->deadline = c->started + opt.headers + body_time;
    }
    if (c->pending() >= h.size + h.length) return dispatch(std::move(c));
    if (c->eof) return drop(std::move(c));
    if (expect) {
      // The client waits for this before it sends the body.
      if (::send(c->fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
          static_cast<ssize_t>(kContinue.size()))
        return drop(std::move(c));
    }
    watchFor(std::move(c));
  }

  void watchFor(ConnPtr c) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.fd = c->fd;
    int r = ::epoll_ctl(ep, c->armed ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c->fd, &ev);
    if (r != 0) return drop(std::move(c));
    c->armed = true;
    int fd = c->fd;
    watched[fd] = std::move(c);
  }

  void dispatch(ConnPtr c) {
    {
      std::lock_guard lock(work_mu);
      queue.push_back(std::move(c));
    }
    work_cv.notify_one();
  }

  // A worker thread.
  void work() {
    for (;;) {
      ConnPtr c;
      {
        std::unique_lock lock(work_mu);
        work_cv.wait(lock, [&] { return stopping || !queue.empty(); });
        if (queue.empty()) return;
        c = std::move(queue.front());
        queue.pop_front();
      }
      serve(std::move(c));
    }
  }

  void serve(ConnPtr c) {
    ConnStream strm(*c, Clock::now() + opt.stream);
    bool last = c->served + 1 >= srv.keep_alive_max_count_ || stopped.load();
    bool closed = false;
    bool ok = srv.process_request(strm, last, closed, nullptr);
    ok = strm.Flush() && ok;
    c->served++;
    release(*c);
    if (!ok || closed || last || c->eof) return drop(std::move(c));
    c->busy = false;
    c->deadline = Clock::now() + opt.idle;
    c->compact();
    give(std::move(c));
  }

 public:
  Server& srv;
  ServeOptions opt;
  int ep = -1;
  int wake = -1;
  std::atomic<bool> stopped{false};
  std::atomic<size_t> open{0};
  std::atomic<size_t> buffered{0};

  std::mutex mu;
  std::vector<ConnPtr> arriving;
  std::unordered_map<int, ConnPtr> watched;  // the watching thread's own

  std::mutex work_mu;
  std::condition_variable work_cv;
  std::deque<ConnPtr> queue;
  bool stopping = false;

  std::thread watcher;
  std::vector<std::thread> workers;
};

Server::Server(ServeOptions options) {
  new_task_queue = [] { return new Inline(); };
  loop_ = std::make_unique<Loop>(*this, options);
}

Server::~Server() { Shutdown(); }

int Server::Bind(const std::string& host, int port) {
  int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  if (bound > 0) ::listen(svr_sock_, SOMAXCONN);
  return bound;
}

void Server::Shutdown() {
  if (loop_) loop_->Stop();
}

bool Server::process_and_close_socket(socket_t sock) {
  loop_->Accept(sock);
  return true;
}

}  // namespace quoll::server::http
