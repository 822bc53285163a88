// The connections of quoll-server: cpp-httplib parses and routes requests,
// this class decides when a worker thread sees them.
//
// One thread watches every open connection (epoll) and reads a request's
// headers, and its body when that is announced with a length, before any
// worker is taken; workers then run handlers on requests that are already
// whole. So a client that sends slowly, or keeps a connection open without
// asking anything, holds only a buffer and never a worker, and a request
// that is not whole within its time limit is dropped. An answer leaves in one
// write on a socket with TCP_NODELAY: nothing waits for a delayed
// acknowledgement.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace quoll::server::http {

struct ServeOptions {
  size_t workers = 32;                          // threads that run handlers
  std::chrono::milliseconds headers{5000};      // to receive a request's headers
  size_t body_rate = 256 << 10;                 // bytes a second its body may take, at least
  std::chrono::milliseconds idle{5000};         // a kept-alive connection with no request
  std::chrono::milliseconds stream{30000};      // a body without a length, read by a worker
  size_t max_connections = 2048;                // open at once; more are refused
  size_t max_header_bytes = 64 << 10;           // a request's line and headers
  size_t max_buffered = size_t{256} << 20;      // request bytes held at once, all connections
};

// What the first bytes of a buffered request hold: Partial until the blank
// line after the headers; then the size of the line and headers, and the
// body's length when it is announced (Known) or not (Stream: chunked, or a
// Content-Length that is no number or says two things).
struct RequestHead {
  enum State { Partial, Known, Stream } state = Partial;
  size_t size = 0;
  size_t length = 0;
};

// Scans the request that starts at in[pos]. An "Expect: 100-continue" header
// is taken out of the buffer (the server answers it before the body comes)
// and reported through `expect`.
RequestHead ScanHead(std::string& in, size_t pos, bool& expect);

class Server : public httplib::Server {
 public:
  explicit Server(ServeOptions options = {});
  ~Server() override;
  Server(const Server&) = delete;

  // Binds host:port (0: a free port) with a listening queue long enough for
  // a burst of new connections (httplib's own holds 5; the rest wait for
  // the client's SYN to be sent again, a second later). The port, or -1.
  int Bind(const std::string& host, int port);

  // After listen_after_bind() returned (stop() was called): closes every
  // connection and ends the threads.
  void Shutdown();

  struct Loop;

 protected:
  // Called for each accepted socket: hands it to the watching thread.
  bool process_and_close_socket(socket_t sock) override;

 private:
  std::unique_ptr<Loop> loop_;
};

}  // namespace quoll::server::http
