// The connection handling under real sockets: socket options of accepted
// connections, slow and idle clients that must not hold the workers,
// pipelined requests, 100 Continue and large bodies.
#include "http/serve.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using quoll::server::http::RequestHead;
using quoll::server::http::ScanHead;
using quoll::server::http::ServeOptions;
using quoll::server::http::Server;

// A server on a free loopback port with two routes, stopped at the end.
class Running {
 public:
  explicit Running(ServeOptions o = {}) : srv_(o) {
    srv_.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    srv_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()) + ":" + req.body.substr(0, 16), "text/plain");
    });
    port_ = srv_.Bind("127.0.0.1", 0);
    // Connections wait in the listening queue until the loop accepts them.
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
  }
  ~Running() {
    while (!srv_.is_running()) std::this_thread::yield();
    srv_.stop();
    thread_.join();
    srv_.Shutdown();
  }
  int port() const { return port_; }

 private:
  Server srv_;
  int port_ = 0;
  std::thread thread_;
};

// A plain TCP connection to the server.
class Raw {
 public:
  explicit Raw(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Raw() { ::close(fd_); }
  bool ok() const { return ok_; }
  int fd() const { return fd_; }
  bool Send(std::string_view s) { return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); }
  // Reads until `until` has been seen (or the connection ends): what came.
  std::string ReadUntil(std::string_view until) {
    std::string got;
    char buf[4096];
    while (got.find(until) == std::string::npos) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // True when the server has closed the connection (after any data).
  bool Closed() {
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0) return false;
    }
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

int countOf(const std::string& text, std::string_view what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Serve, AcceptedConnectionsSendAtOnce) {
  Running server;
  Raw client(server.port());
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(client.Send("GET /hello HTTP/1.1\r\nHost: t\r\n\r\n"));
  ASSERT_NE(client.ReadUntil("hello").find("200 OK"), std::string::npos);

  // The server's end of this connection is a socket of this process: the
  // one whose peer is the client's address.
  sockaddr_in mine{};
  socklen_t len = sizeof mine;
  ASSERT_EQ(::getsockname(client.fd(), reinterpret_cast<sockaddr*>(&mine), &len), 0);
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t plen = sizeof peer;
    if (fd == client.fd() || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) != 0) continue;
    if (peer.sin_family != AF_INET || peer.sin_port != mine.sin_port) continue;
    int nodelay = 0;
    socklen_t olen = sizeof nodelay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &olen), 0);
    EXPECT_NE(nodelay, 0);
    ++found;
  }
  EXPECT_EQ(found, 1);
}

// A server given a connection the way its accepting thread gives one.
class Handed : public Server {
 public:
  using Server::process_and_close_socket;
};

TEST(Serve, AnAnswerLeavesInOneWrite) {
  // On a socket that keeps the bounds of messages, each write of the server
  // arrives as one message. Headers and body must come in the same one: on
  // TCP a second small write waits for the client's delayed acknowledgement.
  Handed srv;
  srv.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
  timeval tv{10, 0};
  ::setsockopt(sv[1], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  srv.process_and_close_socket(sv[0]);
  std::string_view request = "GET /hello HTTP/1.1\r\nHost: t\r\n\r\n";
  ASSERT_EQ(::send(sv[1], request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  char buf[1 << 16];
  ssize_t n = ::recv(sv[1], buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  std::string first(buf, static_cast<size_t>(n));
  EXPECT_NE(first.find("200 OK"), std::string::npos) << first;
  EXPECT_TRUE(first.ends_with("\r\n\r\nhello")) << first;
  srv.Shutdown();
  ::close(sv[1]);
}

TEST(Serve, SlowAndIdleClientsLeaveTheWorkersFree) {
  ServeOptions o;
  o.workers = 4;
  Running server(o);
  // More connections than any pool of workers, sending their headers or a
  // body a byte at a time, each byte soon enough for any limit on a single
  // read.
  std::vector<std::unique_ptr<Raw>> slow, idle;
  for (int i = 0; i < 80; ++i) {
    auto c = std::make_unique<Raw>(server.port());
    ASSERT_TRUE(c->ok());
    if (i % 2 == 0) c->Send("GET /hello HTTP/1.1\r\nHost: t\r\nX-Slow: ");
    if (i % 2 == 1) c->Send("POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\nabc");
    slow.push_back(std::move(c));
  }
  // And a few that ask nothing at all.
  for (int i = 0; i < 10; ++i) idle.push_back(std::make_unique<Raw>(server.port()));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done.load()) {
      for (auto& c : slow) c->Send("x");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  httplib::Client normal("127.0.0.1", server.port());
  normal.set_read_timeout(10, 0);
  for (int i = 0; i < 3; ++i) {
    auto res = normal.Get("/hello");
    EXPECT_TRUE(res) << httplib::to_string(res.error());
    if (res) EXPECT_EQ(res->body, "hello");
  }
  done = true;
  trickle.join();
}

TEST(Serve, ARequestThatDoesNotArriveInTimeIsDropped) {
  ServeOptions o;
  o.headers = std::chrono::milliseconds(300);
  Running server(o);
  Raw trickle(server.port());
  ASSERT_TRUE(trickle.ok());
  std::string head = "GET /hello HTTP/1.1\r\nHost: t\r\nX-Slow: ";
  trickle.Send(head);
  // One byte every 100 ms: each within any per-read limit, the whole far
  // beyond the limit for the headers.
  bool sent_all = true;
  for (int i = 0; i < 100 && sent_all; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sent_all = trickle.Send("x");
  }
  EXPECT_FALSE(sent_all) << "the server kept a request that took 10 s to send its headers";
}

TEST(Serve, PipelinedRequestsContinueAndLargeBodies) {
  Running server;
  Raw c(server.port());
  ASSERT_TRUE(c.ok());
  // Two requests in one write: two answers, in order.
  ASSERT_TRUE(c.Send("GET /hello HTTP/1.1\r\nHost: t\r\n\r\nPOST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nxyz"));
  std::string got = c.ReadUntil("3:xyz");
  EXPECT_EQ(countOf(got, "HTTP/1.1 200 OK"), 2) << got;
  EXPECT_LT(got.find("hello"), got.find("3:xyz"));

  // A client that waits for 100 Continue gets it before it sends the body,
  // and only once.
  ASSERT_TRUE(c.Send("POST /echo HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
  EXPECT_NE(c.ReadUntil("\r\n\r\n").find("HTTP/1.1 100 Continue"), std::string::npos);
  ASSERT_TRUE(c.Send("abcde"));
  got = c.ReadUntil("5:abcde");
  EXPECT_NE(got.find("5:abcde"), std::string::npos) << got;
  EXPECT_EQ(got.find("100 Continue"), std::string::npos) << got;

  // Bodies beyond the read buffer, with and without a length.
  httplib::Client client("127.0.0.1", server.port());
  std::string big(3 << 20, 'q');
  auto res = client.Post("/echo", big, "application/octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, std::to_string(big.size()) + ":" + big.substr(0, 16));
  ASSERT_TRUE(c.Send("POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nwxyz\r\n0\r\n\r\n"));
  EXPECT_NE(c.ReadUntil("4:wxyz").find("4:wxyz"), std::string::npos);
}

TEST(Serve, ScanHead) {
  struct Case {
    std::string in;
    RequestHead::State state;
    size_t size, length;
    bool expect;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a", RequestHead::Partial, 0, 0, false},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", RequestHead::Known, 27, 0, false},
      {"POST / HTTP/1.1\r\ncontent-LENGTH:  12 \r\n\r\nbody", RequestHead::Known, 41, 12, false},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", RequestHead::Stream, 57, 1, false},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", RequestHead::Stream, 39, 0, false},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", RequestHead::Stream, 57, 0, false},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", RequestHead::Stream, 47, 0, false},
      {"POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n", RequestHead::Known, 38, 2, true},
      {"\r\n\r\n", RequestHead::Known, 4, 0, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    bool expect = false;
    std::string in = "??" + c.in;
    RequestHead h = ScanHead(in, 2, expect);
    EXPECT_EQ(h.state, c.state);
    if (h.state == RequestHead::Partial) continue;
    EXPECT_EQ(h.size, c.size);
    EXPECT_EQ(h.length, c.length);
    EXPECT_EQ(expect, c.expect);
    EXPECT_EQ(in.find("Expect:"), std::string::npos);
  }
}

}  // namespace
