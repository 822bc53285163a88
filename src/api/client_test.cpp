// The client's side of the protocol against a canned HTTP server: answers a
// real server never gives (HTML pages, "ok" with status 500, stalls, a
// self-signed certificate) and the exact shape of each request.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "api/client.h"
#include "api/transport.h"
#include "base/testing.h"
#include "base/text.h"
#include "version/version.h"

namespace quoll::api {
namespace {

namespace fs = std::filesystem;

// The answer the fixture gives to one request, filled by position as {status, body, type} in the
// tables below. The default is a 200 JSON `{"ok":true}`. `stall` and `stallBody` block a server
// thread until the fixture is destroyed. `pad` streams a large body in chunks instead of `body`.
struct Canned {
  int status = 200;
  std::string body = R"({"ok":true})";
  std::string type = "application/json";
  bool stall = false;      // never answer
  bool stallBody = false;  // send the headers and a little, then nothing
  size_t pad = 0;          // answer {"ok":true,"x":"aaa…"} with this many "a"s, streamed
};

// What the fixture recorded of one request. Headers the client did not send are empty strings.
// `parts` holds only the multipart form fields, keyed by field name.
struct Seen {
  std::string method, target, body, contentType, auth, agent, accept;
  std::map<std::string, std::pair<std::string, std::string>> parts;  // name -> file name, content
};

// A canned HTTP(S) server on a free loopback port, serving in a thread.
class Fixture {
 public:
  // Takes the server as a parameter so the TLS test can pass an `httplib::SSLServer`. GET, POST
  // and DELETE on any path all go to `handle`. The port is bound before the listening thread
  // starts, so `base()` is usable as soon as the constructor returns.
  explicit Fixture(std::unique_ptr<httplib::Server> s = std::make_unique<httplib::Server>())
      : srv_(std::move(s)) {
    auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    srv_->Get(".*", h);
    srv_->Post(".*", h);
    srv_->Delete(".*", h);
    port_ = srv_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_->listen_after_bind(); });
  }
  // Releases every stalled handler before stopping the server. Otherwise a handler blocked in
  // `wait()` would never return, and `join` could hang.
  ~Fixture() {
    {
      std::lock_guard l(mu_);
      released_ = true;
    }
    cv_.notify_all();
    srv_->stop();
    thread_.join();
  }

  // Pass "https" for a fixture built on an `SSLServer`.
  std::string base(const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }
  // Returns a copy taken under the lock, because handlers append to `seen_` from server threads.
  std::vector<Seen> seen() {
    std::lock_guard l(mu_);
    return seen_;
  }
  // Chooses the answer for each request; runs on a server thread. Tests set it before the requests
  // it should govern. When they swap it between cases, they do so only after the previous call has
  // returned.
  std::function<Canned(const httplib::Request&)> answer = [](const httplib::Request&) {
    return Canned{};
  };

 private:
  // Blocks until the destructor sets `released_`. The predicate guards against spurious wakeups
  // and against a release that happened before the wait began.
  void wait() {
    std::unique_lock l(mu_);
    cv_.wait(l, [this] { return released_; });
  }

  // The request is recorded before the answer is chosen, so even stalled or timed-out requests
  // show up in `seen()`.
  void handle(const httplib::Request& req, httplib::Response& res) {
    Seen s{req.method, req.target, req.body, req.get_header_value("Content-Type"),
           req.get_header_value("Authorization"), req.get_header_value("User-Agent"),
           req.get_header_value("Accept"), {}};
    for (const auto& [name, part] : req.files) s.parts[name] = {part.filename, part.content};
    {
      std::lock_guard l(mu_);
      seen_.push_back(s);
    }
    Canned c = answer(req);
    if (c.stall) wait();
    res.status = c.status;
    if (c.stallBody) {
      // The first call sends the six bytes `{"ok":` after the headers. The next call blocks until
      // release, then returns false, which ends the stream. The client thus sees a started body
      // that never finishes.
      res.set_chunked_content_provider(c.type, [this](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("{\"ok\":", 6);
        wait();
        return false;
      });
      return;
    }
    if (c.pad > 0) {
      // `offset` is the number of bytes already sent. The 15-byte prefix goes first. After that,
      // 'a's are written in chunks of at most 64 KiB until `pad` of them are sent; then the
      // closing bytes follow and the stream ends. For example, `pad = 33 << 20` takes 528 full
      // chunks.
      res.set_chunked_content_provider(c.type, [pad = c.pad](size_t offset, httplib::DataSink& sink) {
        static const std::string chunk(1 << 16, 'a');
        if (offset == 0) return sink.write("{\"ok\":true,\"x\":\"", 15);
        if (offset - 15 >= pad) {
          sink.write("\"}", 2);
          sink.done();
          return true;
        }
        return sink.write(chunk.data(), std::min(chunk.size(), pad - (offset - 15)));
      });
      return;
    }
    res.set_content(c.body, c.type.c_str());
  }

  // `srv_` is declared first so it outlives the thread that runs its listen loop. `mu_` guards
  // both `released_` and `seen_`.
  std::unique_ptr<httplib::Server> srv_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  std::vector<Seen> seen_;
};


// The refusal inside a failed `Status`, or null when the call succeeded or failed without a server
// answer. A set `Status` means an error.
const ServerError* refusalOf(const Status& s) { return s ? AsServerError(*s) : nullptr; }

// `URL` collapses leading slashes ("//x/y" still lands at `/x/y`) and drops a trailing "/" from
// `Base`. `QueryEscape` percent-encodes each UTF-8 byte, so "é" becomes two escapes. `PathEscape`
// leaves the characters `$&+:=@` unescaped.
TEST(ApiClient, AddressesAndUserAgent) {
  Client c("http://h:1", "");
  EXPECT_EQ(c.URL("/x"), "http://h:1/x");
  EXPECT_EQ(c.URL("x"), "http://h:1/x");
  EXPECT_EQ(c.URL("//x/y"), "http://h:1/x/y");
  EXPECT_EQ(c.URL("https://cdn/a.png"), "https://cdn/a.png");
  EXPECT_EQ(c.URL("http://cdn/a.png"), "http://cdn/a.png");
  EXPECT_EQ(Client("http://h:1/", "").URL("/x"), "http://h:1/x");
  EXPECT_EQ(QueryEscape("a b#c&d=e/é"), "a+b%23c%26d%3De%2F%C3%A9");
  EXPECT_EQ(PathEscape("a b#c/d?e;f,g"), "a%20b%23c%2Fd%3Fe%3Bf%2Cg");
  EXPECT_EQ(PathEscape("al_ice-1.x~$&+:=@"), "al_ice-1.x~$&+:=@");
  std::string agent = Client::UserAgent();
  EXPECT_TRUE(StartsWith(agent, "quoll/" + std::string(version::Version()) + " (")) << agent;
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_TRUE(EndsWith(agent, " (linux/amd64)")) << agent;
#endif
}

// `shortError` keeps the text after the last ": ", or the whole text when there is none. A
// certificate failure reads differently in development builds, which point to the default server.
TEST(ApiClient, TransportMessages) {
  EXPECT_EQ(shortError("Get \"https://x\": dial tcp: connection refused"), "connection refused");
  EXPECT_EQ(shortError("timed out"), "timed out");
  EXPECT_EQ(reachError("http://h", "connection refused").text, "cannot reach http://h (connection refused)");
  std::string cert = reachError("https://h", "SSL certificate problem: self-signed certificate").text;
  if (version::Dev())
    EXPECT_EQ(cert, "cannot reach https://h (self-signed certificate) : its HTTPS is not set up yet. "
                    "In development : /set server " + std::string(version::DefaultServer()));
  else
    EXPECT_EQ(cert, "cannot reach https://h securely : try again in a moment");
}

// The string `s` repeated `n` times; empty when `n` is 0 or less.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Every kind of answer the server may give, as the caller sees it.
TEST(ApiClient, AnswersAndRefusals) {
  // 20000 unclosed '[' characters. `deepQuote` is valid JSON: 5000 nested "quote" objects under
  // "post", closed by `{}`, 5000 '}' and one final '}' for the outer object.
  std::string deepArray(20000, '[');
  std::string deepQuote = R"({"ok":true,"post":)";
  for (int i = 0; i < 5000; i++) deepQuote += R"({"quote":)";
  deepQuote += "{}" + std::string(5000, '}') + "}";

  // A `status` of 0 means no `ServerError` is attached. The table shows the rules: "ok" must be
  // the boolean true, whatever the HTTP status. A body that parses but does not fit the record
  // ("string for an integer", "deep quotes") gives a plain error. A body that fails to parse
  // (truncated, empty, deep arrays) is a refusal carrying the status. Messages are cut to 300
  // cells: 40000 "é" end as 299 "é" plus "…".
  struct Case {
    const char* name;
    Canned answer;
    std::string text;  // the error text; empty for success
    int64_t status;    // of the refusal; 0 for a plain error
    std::function<void(const Result<Post>&)> check;
  } cases[] = {
      {"ok with status 500", {500, R"({"ok":true,"post":{"id":3}})"}, "", 0,
       [](const Result<Post>& r) { EXPECT_EQ(r->ID, 3); }},
      {"no ok with status 200", {200, R"({"error":"bad","message":"nope","hint":1})"}, "nope", 200,
       [](const Result<Post>& r) {
         EXPECT_EQ(AsServerError(r.error())->Code, "bad");
         EXPECT_EQ(AsServerError(r.error())->Extra.value("hint", 0), 1);
       }},
      {"ok not a boolean", {200, R"({"ok":"true"})"}, "server error 200", 200, nullptr},
      {"HTML page", {502, "<html><body>Bad gateway</body></html>", "text/html"},
       "unexpected answer from the server (HTTP 502)", 502, nullptr},
      {"refusal without message", {404, R"({"error":"not_found"})"}, "server error 404", 404,
       [](const Result<Post>& r) { EXPECT_EQ(AsServerError(r.error())->Code, "not_found"); }},
      {"expired session", {401, R"({"error":"unauthorized","message":"log in"})"}, "log in", 401,
       nullptr},
      {"message with escapes", {400, "{\"message\":\"red \\u001b[31m alert\"}"},
       "red \xe2\x90\x9b[31m alert", 400, nullptr},
      {"message of 300 cells", {400, R"({"message":")" + std::string(300, 'x') + R"("})"},
       std::string(300, 'x'), 400, nullptr},
      {"message cut to 300 cells", {400, R"({"message":")" + repeat("é", 40000) + R"("})"},
       repeat("é", 299) + "…", 400, nullptr},
      {"string for an integer", {200, R"({"ok":true,"post":{"id":"x"}})"},
       "unexpected answer from the server (HTTP 200)", 0, nullptr},
      {"integer out of range", {200, R"({"ok":true,"post":{"id":1e40}})"},
       "unexpected answer from the server (HTTP 200)", 0, nullptr},
      {"truncated", {200, R"({"ok":true,"post":{"id":1,)"},
       "unexpected answer from the server (HTTP 200)", 200, nullptr},
      {"empty body", {200, ""}, "unexpected answer from the server (HTTP 200)", 200, nullptr},
      {"deep arrays", {200, deepArray}, "unexpected answer from the server (HTTP 200)", 200, nullptr},
      {"deep quotes", {200, deepQuote}, "unexpected answer from the server (HTTP 200)", 0, nullptr},
      {"invalid UTF-8", {200, "{\"ok\":true,\"post\":{\"text\":\"a\xff" "b\"}}"}, "", 0,
       [](const Result<Post>& r) { EXPECT_EQ(r->Text, "a\xef\xbf\xbd" "b"); }},
      {"too large", {.pad = 33u << 20}, "the answer from the server is too large (over 32 MiB)", 0, nullptr},
  };
  // One server serves every case. The answer lambda captures `tc` by reference, which holds
  // because each `Post` call finishes before the loop moves on.
  Fixture f;
  Client c(f.base(), "tok");
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    f.answer = [&](const httplib::Request&) { return tc.answer; };
    Result<Post> r = c.Post(3);
    if (tc.text.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().text;
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text, tc.text);
      const ServerError* e = AsServerError(r.error());
      EXPECT_EQ(e ? e->Status : 0, tc.status);
    }
    if (tc.check) tc.check(r);
  }
}

// Method, path, query, body and headers of the endpoint calls.
TEST(ApiClient, RequestShapes) {
  Fixture f;
  std::string elsewhere = "http://localhost:" + f.base().substr(f.base().rfind(':') + 1) + "/x";
  // One box keyed by the fingerprint "fp1"; the expected bodies show its fields serialized with
  // sorted keys.
  std::map<std::string, DraftBox> boxes{{"fp1", {"b", "n", "fp1"}}};
  struct Case {
    const char* name;
    std::function<Status(Client&)> call;
    std::string method, target, body, contentType;
    // JSON calls send "Accept: application/json" and the session. Bytes calls send the session
    // without Accept. Media calls send neither.
    enum { JSON, Bytes, Media } kind = JSON;  // a JSON call, raw bytes, a media file
  } cases[] = {
      {"query sorted and escaped",
       [](Client& c) { return detail::Get(c, "search", {{"type", "all"}, {"q", "a b#c"}}).status(); },
       "GET", "/api/search?q=a+b%23c&type=all", "", ""},
      {"send without body", [](Client& c) { return detail::Send(c, "POST", "/notifications").status(); },
       "POST", "/api/notifications", "", "application/json"},
      {"server info", [](Client& c) { return c.Info().status(); }, "GET", "/api/", "", ""},
      {"tag with #", [](Client& c) { return c.Tag("#rust", std::nullopt).status(); }, "GET",
       "/api/tags/rust", "", ""},
      {"tag without #", [](Client& c) { return c.Tag("rust", 9).status(); }, "GET",
       "/api/tags/rust?before=9", "", ""},
      {"tag with two #", [](Client& c) { return c.Tag("##rust", std::nullopt).status(); }, "GET",
       "/api/tags/%23rust", "", ""},
      {"feed without exclusions", [](Client& c) { return c.Feed("foryou", std::nullopt, {}).status(); },
       "GET", "/api/feed?mode=foryou", "", ""},
      {"feed with exclusions", [](Client& c) { return c.Feed("following", 9, {3, 5}).status(); },
       "GET", "/api/feed?before=9&exclude=3%2C5&mode=following", "", ""},
      {"search", [](Client& c) { return c.Search("x y", "all", std::nullopt).status(); }, "GET",
       "/api/search?q=x+y&type=all", "", ""},
      {"user name with a blank", [](Client& c) { return c.User("a b").status(); }, "GET",
       "/api/users/a%20b", "", ""},
      {"user name that climbs", [](Client& c) { return c.User("..").status(); }, "GET",
       "/api/users/..", "", ""},
      {"posts with replies", [](Client& c) { return c.UserPosts("a/b", std::nullopt, true).status(); },
       "GET", "/api/users/a%2Fb/posts?replies=1", "", ""},
      {"followers", [](Client& c) { return c.Follows("bob", "followers", 4).status(); }, "GET",
       "/api/users/bob/followers?before=4", "", ""},
      {"unfollow", [](Client& c) { return c.Follow("bob", false).status(); }, "DELETE",
       "/api/users/bob/follow", "", "application/json"},
      {"like", [](Client& c) { return c.Toggle(3, "like", true).status(); }, "POST",
       "/api/posts/3/like", "", "application/json"},
      {"unrepost", [](Client& c) { return c.Toggle(3, "repost", false).status(); }, "DELETE",
       "/api/posts/3/repost", "", "application/json"},
      {"vote", [](Client& c) { return c.Vote(3, 0).status(); }, "POST", "/api/posts/3/vote",
       R"({"option":0})", "application/json"},
      {"publish", [](Client& c) { return c.Publish(NewPost{"hi"}).status(); }, "POST", "/api/posts",
       R"({"text":"hi"})", "application/json"},
      {"edit", [](Client& c) { return c.EditPost(4, NewPost{"hi", {7}}).status(); }, "POST",
       "/api/posts/4/edit", R"({"media":[7],"text":"hi"})", "application/json"},
      {"events", [](Client& c) { return c.Events({{1, "view"}, {2, "open"}}); }, "POST",
       "/api/events", R"({"events":[{"kind":"view","post":1},{"kind":"open","post":2}]})",
       "application/json"},
      {"new draft", [&](Client& c) { return c.SaveDraft(std::nullopt, boxes).status(); }, "POST",
       "/api/drafts", R"({"boxes":{"fp1":{"box":"b","from":"fp1","nonce":"n"}}})", "application/json"},
      {"replaced draft", [&](Client& c) { return c.SaveDraft(7, boxes).status(); }, "POST",
       "/api/drafts", R"({"boxes":{"fp1":{"box":"b","from":"fp1","nonce":"n"}},"id":7})",
       "application/json"},
      {"gif search", [](Client& c) { return c.GIFs("cat", 12).status(); }, "GET",
       "/api/gifs?limit=12&q=cat", "", ""},
      {"gif import", [](Client& c) { return c.ImportGIF("a/b").status(); }, "POST",
       "/api/gifs/a%2Fb", "", "application/json"},
      {"message", [](Client& c) { return c.SendMessage("bob", "bx", "nc", "s", "r").status(); }, "POST",
       "/api/messages/bob", R"({"box":"bx","nonce":"nc","recipient_fp":"r","sender_fp":"s"})",
       "application/json"},
      {"message file", [](Client& c) { return c.UploadFile("a b", "xyz").status(); }, "POST",
       "/api/files?to=a+b", "xyz", "application/octet-stream"},
      {"revoke device", [](Client& c) { return c.RevokeDevice("fp/1"); }, "DELETE",
       "/api/devices/fp%2F1", "", "application/json"},
      {"stats", [](Client& c) { return c.Stats(30).status(); }, "GET", "/api/stats?days=30", "", ""},
      {"media original", [](Client& c) { return c.DownloadMedia(4).status(); }, "GET",
       "/media/4/download", "", "", Case::Bytes},
      {"message file download", [](Client& c) { return c.DownloadFile(5).status(); }, "GET",
       "/api/files/5", "", "", Case::Bytes},
      {"boost export", [](Client& c) { return c.BoostCSV(6).status(); }, "GET",
       "/api/boosts/6/export", "", "", Case::Bytes},
      {"media file has no session", [](Client& c) { return c.Download("/m/1.png").status(); }, "GET",
       "/m/1.png", "", "", Case::Media},
      {"bytes from another address carry no session",
       [&](Client& c) { return detail::Bytes(c, "GET", elsewhere).status(); }, "GET", "/x", "", "", Case::Media},
  };
  // `n` counts the requests so far; each call must add exactly one request to `seen()`.
  Client c(f.base(), "tok");
  size_t n = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Status s = tc.call(c);
    EXPECT_FALSE(s) << s->text;
    auto seen = f.seen();
    ASSERT_EQ(seen.size(), n + 1);
    const Seen& r = seen[n++];
    EXPECT_EQ(r.method, tc.method);
    EXPECT_EQ(r.target, tc.target);
    EXPECT_EQ(r.body, tc.body);
    EXPECT_EQ(r.contentType, tc.contentType);
    EXPECT_EQ(r.auth, tc.kind == Case::Media ? "" : "Bearer tok");
    EXPECT_EQ(r.agent, Client::UserAgent());
    EXPECT_EQ(r.accept, tc.kind == Case::JSON ? "application/json" : "");
  }

  // Reading events go nowhere without events or without a session.
  EXPECT_FALSE(c.Events({}));
  Client out(f.base(), "");
  EXPECT_FALSE(out.Events({{1, "view"}}));
  EXPECT_EQ(f.seen().size(), n);
}

TEST(ApiClient, TransportFailures) {
  Fixture f;
  // The path picks the behaviour: a stall before the headers, a stall inside the body, a missing
  // media file, a JSON refusal, or raw bytes on a download path.
  f.answer = [](const httplib::Request& req) {
    Canned c;
    c.stall = req.path == "/api/stall";
    c.stallBody = req.path == "/api/stall-body";
    if (req.path == "/gone.png") c.status = 404;
    if (req.path == "/api/files/1") c = {403, R"({"error":"forbidden","message":"not yours"})"};
    if (req.path == "/api/files/2") c = {200, "\x01\x02 bytes", "application/octet-stream"};
    return c;
  };
  Client c(f.base(), "tok");
  // 300 ms makes a stalled answer fail quickly.
  c.Timeouts.Request = std::chrono::milliseconds(300);

  // A port where nothing listens.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));

  struct Case {
    const char* name;
    std::function<Status()> call;
    std::string text;
  } cases[] = {
      {"refused", [&] { return Client(closed, "").Me().status(); },
       "cannot reach " + closed + " (connection refused)"},
      {"stalled answer", [&] { return detail::Get(c, "stall").status(); },
       "cannot reach " + f.base() + " (timed out)"},
      {"stalled body",
       [&] {
         // Copying a `Client` copies `Base`, `Token` and `Timeouts`; only the copy gets the longer
         // limit. A stall after the headers reads "cannot read the answer", not "cannot reach".
         Client slow = c;  // long enough for the headers to arrive on a busy machine
         slow.Timeouts.Request = std::chrono::seconds(2);
         return detail::Get(slow, "stall-body").status();
       },
       "cannot read the answer from " + f.base() + " (timed out)"},
      {"media missing", [&] { return c.Download("/gone.png").status(); }, "media unavailable (HTTP 404)"},
      {"media unreachable", [&] { return Client(closed, "").Download("/a.png").status(); },
       "cannot download the media (connection refused)"},
      {"bytes refused", [&] { return c.DownloadFile(1).status(); }, "not yours"},
  };
  // Each case must fail, and its error text must match exactly.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Status s = tc.call();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text, tc.text);
  }
  // A JSON refusal on a byte download still carries its `ServerError` with the HTTP status.
  EXPECT_EQ(refusalOf(c.DownloadFile(1).status())->Status, 403);
  // A successful byte download returns the body unchanged, control bytes included.
  auto bytes = c.DownloadFile(2);
  ASSERT_TRUE(bytes.ok()) << bytes.error().text;
  EXPECT_EQ(*bytes, "\x01\x02 bytes");
}

TEST(ApiClient, UploadStreamsTheFile) {
  Fixture f;
  f.answer = [](const httplib::Request&) {
    return Canned{200, R"({"ok":true,"media":{"id":5,"kind":"image"}})"};
  };
  quoll::testing::TempDir dir;
  // The file name contains a blank and double quotes. The content is 3 MiB of bytes cycling
  // through `i * 7`, truncated to `char`.
  fs::path file = dir.path() / "photo \"1\".png";
  std::string content;
  for (int i = 0; i < 3 << 20; i++) content += static_cast<char>(i * 7);
  std::ofstream(file, std::ios::binary) << content;
  Client c(f.base(), "tok");

  // A missing file fails with its path and the reason. A directory also fails. Neither reaches the
  // server.
  auto missing = c.Upload(dir.path() / "nothere.png", "");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text,
            "cannot read " + (dir.path() / "nothere.png").string() + " (no such file or directory)");
  auto directory = c.Upload(dir.path(), "");
  ASSERT_FALSE(directory.ok());
  EXPECT_TRUE(f.seen().empty());

  auto m = c.Upload(file, "a cat");
  ASSERT_TRUE(m.ok()) << m.error().text;
  EXPECT_EQ(m->ID, 5);
  auto seen = f.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/api/media");
  // The body is a multipart form; the boundary varies, so only the prefix is checked.
  EXPECT_TRUE(StartsWith(seen[0].contentType, "multipart/form-data; boundary=")) << seen[0].contentType;
  EXPECT_EQ(seen[0].auth, "Bearer tok");
  ASSERT_EQ(seen[0].parts.count("file"), 1u);
  EXPECT_EQ(seen[0].parts["file"].second.size(), content.size());
  EXPECT_TRUE(seen[0].parts["file"].second == content);
  EXPECT_EQ(seen[0].parts["alt"].second, "a cat");

  // Without alternative text there is no "alt" part.
  ASSERT_TRUE(c.Upload(file, "").ok());
  // An empty `alt` sends no "alt" part at all.
  EXPECT_EQ(f.seen()[1].parts.count("alt"), 0u);
}

TEST(ApiClient, SelfSignedCertificateIsRefused) {
  quoll::testing::TempDir dir;
  std::string cert = (dir.path() / "cert.pem").string(), key = (dir.path() / "key.pem").string();
  std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                    "-days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                    key + " -out " + cert + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "the openssl command is not available";
  auto srv = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  ASSERT_TRUE(srv->is_valid());
  // The fixture serves TLS with that certificate, which the client does not trust.
  Fixture f(std::move(srv));
  std::string base = f.base("https");
  auto r = Client(base, "tok").Me();
  ASSERT_FALSE(r.ok());
  if (version::Dev())
    EXPECT_TRUE(StartsWith(r.error().text, "cannot reach " + base + " (") &&
                r.error().text.find("certificate") != std::string::npos)
        << r.error().text;
  else
    EXPECT_EQ(r.error().text, "cannot reach " + base + " securely : try again in a moment");
  // The handshake fails before any request is read, so no `Authorization` header was sent.
  EXPECT_TRUE(f.seen().empty());  // the token never left
}

TEST(ApiClient, ConcurrentRequestsStayApart) {
  Fixture f;
  // The server echoes the id taken from the last path segment, so each answer names the post that
  // was asked for.
  f.answer = [](const httplib::Request& req) {
    std::string id = req.path.substr(req.path.rfind('/') + 1);
    return Canned{200, R"({"ok":true,"post":{"id":)" + id + "}}"};
  };
  Client c(f.base(), "tok");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // 4 threads each ask for 20 ids, `t * 100 + i`, all distinct. Thread 2's sixth request, for
  // instance, asks for 205. Any error, or an answer carrying another request's id, increments
  // `wrong`.
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; i++) {
        int64_t n = t * 100 + i;
        auto p = c.Post(n);
        if (!p.ok() || p->ID != n) wrong++;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace quoll::api
