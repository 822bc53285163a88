// Whole HTTP requests, as bytes, through cpp-httplib's parsing, the routes of
// quoll-server (paths, queries, cursors, ids, bodies) and a real store: every
// request gets an HTTP answer, and none is a failure of the server (500).
// The bytes "@T" stand for a valid session token. The same bytes also go to
// the server's own request-head scanner.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "http/api.h"
#include "http/serve.h"
#include "store/store.h"

namespace {

using namespace quoll::server;

// Requests from a buffer; answers into a string.
class Bytes : public httplib::Stream {
 public:
  explicit Bytes(std::string in) : in_(std::move(in)) {}
  bool is_readable() const override { return pos_ < in_.size(); }
  bool is_writable() const override { return true; }
  // Hands out up to size bytes from the current position and returns -1 once the buffer is
  // exhausted, which the parser reads as end of input.
  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, in_.size() - pos_);
    if (n == 0) return -1;
    std::copy(in_.data() + pos_, in_.data() + pos_ + n, ptr);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  // Every write is kept whole in out, so each call's answer can be sliced off by its starting
  // offset.
  ssize_t write(const char* ptr, size_t size) override {
    out.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 40000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 8080;
  }
  // There is no real socket behind this stream, so -1 is reported.
  socket_t socket() const override { return -1; }
  bool done() const { return pos_ >= in_.size(); }
  std::string out;

 private:
  std::string in_;
  size_t pos_ = 0;
};

// The using declaration lifts process_request into public access so the fuzzer can feed a stream
// straight to the server.
struct Harness : httplib::Server {
  using httplib::Server::process_request;
};

// One store per process holding alice, bob and a post by bob with a hashtag, a mention of alice
// and a two-option poll, so routes have real users, posts and a poll to act on.
struct World {
  std::filesystem::path dir;
  std::unique_ptr<store::Store> st;
  Harness srv;
  std::string token;

  World() {
    char tmpl[] = "/tmp/quoll-fuzz-requests.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    auto opened = store::Store::Open({dir, true, "http://fuzz.test"});
    if (!opened) std::abort();
    st = std::move(*opened);
    auto s = st->Register({{"username", "alice"}, {"password", "password of alice"}});
    if (!s) std::abort();
    // Alice's session token, which replaces every "@T" in the input.
    token = store::json::parse(*s)["token"].get<std::string>();
    auto bob = st->Register({{"username", "bob"}, {"password", "password of bob"}});
    if (!bob) std::abort();
    int64_t b = store::json::parse(*bob)["user"]["id"].get<int64_t>();
    if (!st->Publish(b, {{"text", "hello #quoll @alice"}, {"poll", {{"options", {"a", "b"}}, {"hours", 2}}}}))
      std::abort();
    http::Mount(srv, *st);
  }
  ~World() {
    st.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Built once on the first input and kept, so the store accumulates whatever earlier inputs
// changed.
World& world() {
  static World w;
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs over 64 KiB are ignored.
  if (size > 65536) return 0;
  World& w = world();
  std::string in(reinterpret_cast<const char*>(data), size);
  // The search resumes past the inserted token, so a token is never scanned again; e.g. "@T@T"
  // becomes two tokens in a row.
  for (size_t at = in.find("@T"); at != std::string::npos; at = in.find("@T", at + w.token.size()))
    in.replace(at, 2, w.token);

  std::string scanned = in;
  bool expect = false;
  // The head scanner gets its own copy; unless it reports a partial head, the size it claims must
  // fit within the text.
  http::RequestHead head = http::ScanHead(scanned, 0, expect);
  if (head.state != http::RequestHead::Partial && head.size > scanned.size()) std::abort();

  Bytes strm(in);
  // Up to four pipelined requests are served from one input, stopping early once every byte has
  // been read.
  for (int i = 0; i < 4 && !strm.done(); ++i) {
    bool closed = false;
    size_t before = strm.out.size();
    bool ok = w.srv.process_request(strm, false, closed, nullptr);
    // Only the bytes this call wrote are its answer.
    std::string_view answer(strm.out.data() + before, strm.out.size() - before);
    // Any answer that was written must begin with an HTTP/1.1 status line, and a 500 status aborts
    // the run.
    if (!answer.empty() && answer.substr(0, 9) != "HTTP/1.1 ") std::abort();
    if (answer.substr(0, 12) == "HTTP/1.1 500") std::abort();
    // A failed request or a closed connection ends the sequence, as a real connection would.
    if (!ok || closed) break;
  }
  return 0;
}
