/*
 * Maps the store's operations onto HTTP routes and turns every result into a JSON answer. Most
 * routes go through Routes::wrap, which reads the bearer token when the route's Auth asks for it
 * and parses and limits the JSON body. It then calls the Handler with a Call and passes the Result
 * to answer on success or to refuse on failure. byId and paged parse the path id or the ?before=
 * cursor before the store method runs. Media, GIF and message files are registered on the server
 * directly and send raw bytes. Mount sets the server's limits and its JSON error and exception
 * handlers, then mounts each route group.
 */
#include "http/api.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>

#include "base/files.h"
#include "base/text.h"

namespace quoll::server::http {
namespace {

using store::json;
using store::Store;

// 256 << 10 is 262144 bytes. wrap compares each JSON body against this before parsing it and
// answers 413 when it is larger; uploads are bounded only by the server's payload limit set in
// Mount.
constexpr size_t kMaxJsonBody = 256 << 10;
// excluded stops reading ?exclude= after this many ids and gives no error, so a longer list is cut
// short.
constexpr size_t kMaxExclude = 2000;

// Required answers 401 when there is no token; Optional calls the handler with viewer 0 when there
// is no token.
enum class Auth {
  None,      // the session is not looked at (server info, logging in)
  Optional,  // a reader without a session is served; an ended session is not
  Required,
};

// One request as a handler sees it.
struct Call {
  const httplib::Request& req;
  // 0 means no session; token stays empty when the request has no usable Bearer header.
  int64_t viewer = 0;
  std::string token;
  json body;

  // Index 0 is the whole path match and capture groups start at 1; a group that is missing gives
  // "".
  std::string Param(size_t i) const { return req.matches.size() > i ? req.matches[i].str() : ""; }
  // A user name from the path, as typed by people ("@Alice" finds alice).
  std::string Name(size_t i) const {
    // For example, "@Alice" becomes "@alice" and then "alice"; only one leading '@' is removed.
    std::string n = ToLower(Param(i));
    if (StartsWith(n, "@")) n.erase(0, 1);
    return n;
  }
};

using Handler = std::function<Result<std::string>(Call&)>;

void reply(httplib::Response& res, int status, json body) {
  res.status = status;
  // The replace error handler swaps invalid UTF-8 in strings for U+FFFD, so dump does not throw on
  // it.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void refuse(httplib::Response& res, int status, std::string_view code, std::string_view message,
            const std::map<std::string, std::string>& extra = {}) {
  json body = {{"ok", false}, {"error", code}, {"message", message}};
  // json::emplace does not overwrite an existing key, so extra cannot replace ok, error or
  // message.
  for (const auto& [k, v] : extra) body.emplace(k, v);
  reply(res, status, std::move(body));
}

void logFailure(const httplib::Request& req, std::string_view what) {
  // The whole line is built first so one fwrite writes it; the path and text pass through
  // SanitizeLine before they go in.
  std::string line = "error: " + req.method + " " + SanitizeLine(req.path) + ": " + SanitizeLine(what) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// A refusal of the store; the cause of a failure of the server goes to the
// log, never to the client.
void refuse(const httplib::Request& req, httplib::Response& res, const quoll::Error& e) {
  // A null refusal means the error did not come from a store refusal: its text is only logged, and
  // the client gets a generic 500.
  const auto* r = store::RefusalOf(e);
  if (!r) {
    logFailure(req, e.text);
    return refuse(res, 500, "internal", "the server failed on this request : try again later");
  }
  // The refusal's cause is logged only; the client gets its status, code, the error text and any
  // extra fields.
  if (!r->cause.empty()) logFailure(req, r->cause);
  refuse(res, r->status, r->code, e.text, r->extra);
}

// A success: the store's object with "ok": true put in front.
void answer(const httplib::Request& req, httplib::Response& res, Result<std::string> result) {
  if (!result) return refuse(req, res, result.error());
  std::string& body = *result;
  std::string out = "{\"ok\":true";
  // The store's object is spliced in after "ok": {"id":5} becomes {"ok":true,"id":5}. "{}", an
  // empty body or a non-object body all give just {"ok":true}.
  if (body.size() > 2 && body.front() == '{') {
    out += ',';
    out.append(body, 1, std::string::npos);
  } else {
    out += '}';
  }
  res.status = 200;
  res.set_content(std::move(out), "application/json");
}

// Empty text means the value is absent, not invalid. from_chars accepts "-5" but rejects "+5",
// spaces and trailing text, and an out-of-range value also becomes Invalid.
Result<std::optional<int64_t>> parseInt(std::string_view text, const char* what) {
  if (text.empty()) return std::optional<int64_t>();
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size())
    return store::Invalid(std::string("\"") + what + "\" must be an integer");
  return std::optional<int64_t>(v);
}

// A post id from the path; ids that do not fit are no post of ours.
Result<int64_t> pathId(const Call& call, size_t i) {
  // The route regex allows only digits here, so a failure can only be overflow. Overflow and the
  // id 0 both answer "no post", not "invalid".
  auto v = parseInt(call.Param(i), "id");
  if (!v || !*v) return store::NotFound("no post " + call.Param(i));
  return **v;
}

// A handler of a path that starts with a post id: f(call, id).
template <class F>
Handler byId(F f) {
  return [f = std::move(f)](Call& c) -> Result<std::string> {
    // The post id is always capture group 1 of the route's pattern.
    auto id = pathId(c, 1);
    if (!id) return id.error();
    return f(c, *id);
  };
}

// A handler of a list in pages: f(call, the cursor of ?before= or none).
template <class F>
Handler paged(F f) {
  return [f = std::move(f)](Call& c) -> Result<std::string> {
    // With no ?before=, f gets an empty cursor; "abc" is refused as Invalid before f runs.
    auto before = parseInt(c.req.get_param_value("before"), "before");
    if (!before) return before.error();
    return f(c, *before);
  };
}

// Reads ?exclude= as comma-separated ids: "1,,2" gives [1, 2]. A non-integer item such as "1,x"
// refuses the whole request, unless kMaxExclude ids have already been taken.
Result<std::vector<int64_t>> excluded(const Call& call) {
  std::vector<int64_t> ids;
  const std::string param = call.req.get_param_value("exclude");
  std::string_view list = param;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    // npos marks the last item, so the loop ends once it has been handled.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (item.empty()) continue;
    auto v = parseInt(item, "exclude");
    if (!v) return v.error();
    if (ids.size() >= kMaxExclude) break;
    ids.push_back(**v);
  }
  return ids;
}

// The prefix match is case-sensitive, so "bearer x" or any other scheme gives "", which counts as
// no session.
std::string bearer(const httplib::Request& req) {
  std::string h = req.get_header_value("Authorization");
  constexpr std::string_view prefix = "Bearer ";
  if (!StartsWith(h, prefix)) return "";
  return std::string(TrimSpace(std::string_view(h).substr(prefix.size())));
}

// Registers Handlers on the httplib server, each wrapped with the route's Auth, body parsing and
// JSON answer.
class Routes {
 public:
  Routes(httplib::Server& srv, Store& store) : srv_(srv), store_(store) {}

  void Get(const char* pattern, Auth auth, Handler h) { srv_.Get(pattern, wrap(auth, false, std::move(h))); }
  // body false is for routes whose body is not JSON or is unused; c.body is then left null.
  void Post(const char* pattern, Auth auth, Handler h, bool body = true) {
    srv_.Post(pattern, wrap(auth, body, std::move(h)));
  }
  void Delete(const char* pattern, Auth auth, Handler h) { srv_.Delete(pattern, wrap(auth, false, std::move(h))); }
  // A GET whose answer is a file of the given type rather than JSON; its
  // refusals are JSON all the same.
  void GetFile(const char* pattern, Auth auth, const char* type, Handler h) {
    srv_.Get(pattern, wrap(auth, false, std::move(h), type));
  }

 private:
  httplib::Server::Handler wrap(Auth auth, bool body, Handler h, const char* type = nullptr) {
    // The handler keeps the store, not this object: the routes outlive it.
    return [&store = store_, auth, body, h = std::move(h), type](const httplib::Request& req,
                                                                  httplib::Response& res) {
      Call call{req, 0, {}, {}};
      if (auth != Auth::None) {
        call.token = bearer(req);
        // A token is checked even on Optional routes. Authenticate gives 0 for a session that is
        // unknown or has ended, and that is refused rather than served as a reader.
        if (!call.token.empty()) {
          auto viewer = store.Authenticate(call.token);
          if (!viewer) return refuse(req, res, viewer.error());
          call.viewer = *viewer;
          if (call.viewer == 0)
            return refuse(res, 401, "session_ended", "your session has ended : log in again with /login");
        } else if (auth == Auth::Required) {
          return refuse(res, 401, "unauthorized", "you are not logged in : /login or /register first");
        }
      }
      // The body size is checked before parsing, so an oversized body is never parsed.
      if (body) {
        if (req.body.size() > kMaxJsonBody) return refuse(res, 413, "too_large", "the request body is too large");
        // An empty body counts as {}. With exceptions off, malformed JSON gives a discarded value,
        // which the next line turns into 400.
        call.body = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
        if (call.body.is_discarded()) return refuse(res, 400, "bad_json", "the request body is not valid JSON");
        if (!call.body.is_object()) return refuse(res, 400, "bad_json", "the request body must be a JSON object");
      }
      auto result = h(call);
      // On success a file route sends the raw result with its own type; a failure still goes
      // through answer and becomes a JSON refusal.
      if (type && result) return res.set_content(std::move(*result), type);
      answer(req, res, std::move(result));
    };
  }

  httplib::Server& srv_;
  Store& store_;
};

void mountAccounts(Routes& r, Store& st) {
  auto info = [&st](Call&) -> Result<std::string> { return st.Info(); };
  r.Get("/api/?", Auth::None, info);
  r.Post("/api/auth/register", Auth::None, [&st](Call& c) { return st.Register(c.body); });
  r.Post("/api/auth/login", Auth::None, [&st](Call& c) { return st.Login(c.body); });
  // Logout ends the session named by the request's own token, and its body is never read.
  r.Post("/api/auth/logout", Auth::Required, [&st](Call& c) { return st.Logout(c.token); }, false);
  // The token is passed with the viewer, so the store gets the current session as well as the
  // user.
  r.Post("/api/password", Auth::Required, [&st](Call& c) { return st.ChangePassword(c.viewer, c.token, c.body); });
  r.Get("/api/me", Auth::Required, [&st](Call& c) { return st.Me(c.viewer); });
  r.Post("/api/me", Auth::Required, [&st](Call& c) { return st.UpdateMe(c.viewer, c.body); });
}

void mountPosts(Routes& r, Store& st) {
  r.Post("/api/posts", Auth::Required, [&st](Call& c) { return st.Publish(c.viewer, c.body); });
  r.Get(R"(/api/posts/(\d+))", Auth::Optional, byId([&st](Call& c, int64_t id) { return st.Post(c.viewer, id); }));
  r.Get(R"(/api/posts/(\d+)/thread)", Auth::Optional, byId([&st](Call& c, int64_t id) { return st.Thread(c.viewer, id); }));
  r.Post(R"(/api/posts/(\d+)/edit)", Auth::Required, byId([&st](Call& c, int64_t id) { return st.Edit(c.viewer, id, c.body); }));
  r.Delete(R"(/api/posts/(\d+))", Auth::Required, byId([&st](Call& c, int64_t id) { return st.Delete(c.viewer, id); }));
  // Registers like and repost twice: POST turns them on and DELETE turns them off. Param(2) is
  // "like" or "repost" from the pattern.
  for (bool on : {true, false}) {
    auto toggle = byId([&st, on](Call& c, int64_t id) { return st.Toggle(c.viewer, id, c.Param(2), on); });
    if (on) {
      r.Post(R"(/api/posts/(\d+)/(like|repost))", Auth::Required, toggle, false);
    } else {
      r.Delete(R"(/api/posts/(\d+)/(like|repost))", Auth::Required, toggle);
    }
  }
  r.Post(R"(/api/posts/(\d+)/vote)", Auth::Required, byId([&st](Call& c, int64_t id) { return st.Vote(c.viewer, id, c.body); }));
  r.Post("/api/events", Auth::Required, [&st](Call& c) { return st.Events(c.viewer, c.body); });
}

void mountLists(Routes& r, Store& st) {
  r.Get("/api/feed", Auth::Optional, paged([&st](Call& c, std::optional<int64_t> before) -> Result<std::string> {
    auto exclude = excluded(c);
    if (!exclude) return exclude.error();
    std::string mode = c.req.get_param_value("mode");
    // An absent or empty ?mode= means "foryou"; any other value goes to Feed as it is.
    return st.Feed(c.viewer, mode.empty() ? "foryou" : mode, before, *exclude);
  }));
  r.Get("/api/search", Auth::Optional, paged([&st](Call& c, std::optional<int64_t> before) {
    return st.Search(c.viewer, c.req.get_param_value("q"), c.req.get_param_value("type"), before);
  }));
  r.Get("/api/tags/([^/]+)", Auth::Optional, paged([&st](Call& c, std::optional<int64_t> before) {
    return st.Tag(c.viewer, c.Param(1), before);
  }));
  r.Get("/api/trends", Auth::Optional, [&st](Call&) { return st.Trends(); });
  r.Get("/api/notifications", Auth::Required, paged([&st](Call& c, std::optional<int64_t> before) {
    return st.Notifications(c.viewer, before);
  }));
  r.Post("/api/notifications", Auth::Required, [&st](Call& c) { return st.MarkRead(c.viewer); }, false);
}

void mountPeople(Routes& r, Store& st) {
  r.Get("/api/users/([^/]+)", Auth::Optional, [&st](Call& c) { return st.User(c.viewer, c.Name(1)); });
  r.Get("/api/users/([^/]+)/posts", Auth::Optional, paged([&st](Call& c, std::optional<int64_t> before) {
    // Replies are included only when ?replies= is exactly "1".
    return st.UserPosts(c.viewer, c.Name(1), before, c.req.get_param_value("replies") == "1");
  }));
  r.Get("/api/users/([^/]+)/likes", Auth::Optional, paged([&st](Call& c, std::optional<int64_t> before) {
    return st.UserLikes(c.viewer, c.Name(1), before);
  }));
  r.Get("/api/users/([^/]+)/(followers|following)", Auth::Optional, paged([&st](Call& c, std::optional<int64_t> before) {
    return st.Follows(c.viewer, c.Name(1), c.Param(2), before);
  }));
  r.Post(
      "/api/users/([^/]+)/follow", Auth::Required,
      [&st](Call& c) { return st.Follow(c.viewer, c.Name(1), true); }, false);
  r.Delete("/api/users/([^/]+)/follow", Auth::Required, [&st](Call& c) { return st.Follow(c.viewer, c.Name(1), false); });
}

void mountPromotion(Routes& r, Store& st) {
  r.Post(R"(/api/posts/(\d+)/boost)", Auth::Required, byId([&st](Call& c, int64_t id) { return st.Boost(c.viewer, id); }),
         false);
  r.Get("/api/boosts", Auth::Required, [&st](Call& c) { return st.Boosts(c.viewer); });
  r.GetFile(R"(/api/boosts/(\d+)/export)", Auth::Required, "text/csv; charset=utf-8",
            [&st](Call& c) -> Result<std::string> {
              auto id = parseInt(c.Param(1), "id");
              // An id that overflows, or the id 0, is reported as no such boost, not as invalid
              // input.
              if (!id || !*id) return store::NotFound("no boost b" + c.Param(1) + " : /boosts lists yours");
              return st.BoostCSV(c.viewer, **id);
            });
  // Periods other than 7, 30 and 90 days (or no number at all) give 30.
  r.Get("/api/stats", Auth::Required, [&st](Call& c) {
    auto days = parseInt(c.req.get_param_value("days"), "days");
    // Unlike ?limit= on /api/gifs, a malformed ?days= is not refused: it falls back to 30, as an
    // absent value or 0 does.
    return st.Stats(c.viewer, days && *days ? **days : 30);
  });
}

void mountDevices(Routes& r, Store& st) {
  r.Post("/api/devices", Auth::Required, [&st](Call& c) { return st.RegisterDevice(c.viewer, c.body); });
  r.Get("/api/devices", Auth::Required, [&st](Call& c) -> Result<std::string> { return st.Devices(c.viewer); });
  r.Delete("/api/devices/([^/]+)", Auth::Required, [&st](Call& c) { return st.RevokeDevice(c.viewer, c.Param(1)); });
  // The owner is looked up by name only; no viewer is passed to UserDevices.
  r.Get("/api/users/([^/]+)/devices", Auth::Optional, [&st](Call& c) { return st.UserDevices(c.Name(1)); });
}

void mountScheduled(Routes& r, Store& st) {
  r.Get("/api/scheduled", Auth::Required, [&st](Call& c) -> Result<std::string> { return st.Scheduled(c.viewer); });
  r.Delete(R"(/api/scheduled/(\d+))", Auth::Required, [&st](Call& c) -> Result<std::string> {
    auto id = parseInt(c.Param(1), "id");
    if (!id || !*id) return store::NotFound("you have no scheduled post " + c.Param(1));
    return st.CancelScheduled(c.viewer, **id);
  });
}

void mountDrafts(Routes& r, Store& st) {
  r.Get("/api/drafts", Auth::Required, [&st](Call& c) -> Result<std::string> { return st.Drafts(c.viewer); });
  r.Post("/api/drafts", Auth::Required, [&st](Call& c) { return st.SaveDraft(c.viewer, c.body); });
  r.Delete(R"(/api/drafts/(\d+))", Auth::Required, [&st](Call& c) -> Result<std::string> {
    auto id = parseInt(c.Param(1), "id");
    if (!id || !*id) return store::NotFound("you have no draft " + c.Param(1));
    return st.DeleteDraft(c.viewer, **id);
  });
}

void mountMedia(httplib::Server& srv, Routes& r, Store& st) {
  r.Post(
      "/api/media", Auth::Required,
      [&st](Call& c) -> Result<std::string> {
        // The upload arrives as multipart form data, which is why the route does not read a JSON
        // body.
        if (!c.req.has_file("file")) return store::Invalid("the upload has no \"file\" part");
        // The part's file name is never looked at: the kind comes from the bytes.
        std::string alt = c.req.has_file("alt") ? c.req.get_file_value("alt").content : "";
        return st.Upload(c.viewer, c.req.get_file_value("file").content, alt);
      },
      false);
  // Registered directly, with no session check and no wrap. The name must be letters, digits, '_',
  // '.' or '-', and File is given it along with the id.
  srv.Get(R"(/media/(\d+)/([A-Za-z0-9_.-]+))", [&st](const httplib::Request& req, httplib::Response& res) {
    int64_t id = 0;
    const std::string n = req.matches[1].str();
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), id);
    // The pattern allows only digits, so this fails only when the id overflows int64.
    if (ec != std::errc()) return refuse(res, 404, "not_found", "no such media file");
    auto found = st.File(id, req.matches[2].str());
    // A store error is refused as usual; no record, or a file that cannot be read, both answer the
    // same 404.
    if (!found) return refuse(req, res, found.error());
    const auto& file = *found;
    if (!file) return refuse(res, 404, "not_found", "no such media file");
    auto bytes = ReadFile(file->path);
    if (!bytes) return refuse(res, 404, "not_found", "no such media file");
    // 31536000 seconds is 365 days; immutable tells caches the bytes at this path never change.
    res.set_header("Cache-Control", "public, max-age=31536000, immutable");
    res.set_content(std::move(*bytes), file->type.c_str());
  });
}

// GIFs of the server's catalogue, and the demonstration video.
void mountGIFs(httplib::Server& srv, Routes& r, Store& st) {
  r.Get("/api/gifs", Auth::Optional, [&st](Call& c) -> Result<std::string> {
    auto limit = parseInt(c.req.get_param_value("limit"), "limit");
    if (!limit) return limit.error();
    // A malformed ?limit= is refused; one that is absent, 0 or negative gives 12. Larger values
    // are passed on as they are.
    return st.GIFs(c.req.get_param_value("q"), *limit && **limit > 0 ? **limit : 12);
  });
  r.Post(R"(/api/gifs/([^/]+))", Auth::Required, [&st](Call& c) { return st.ImportGIF(c.viewer, c.Param(1)); },
         false);
  r.Get("/api/easter/badapple", Auth::Optional, [&st](Call&) { return st.BadApple(); });
  srv.Get(R"(/gifs/([0-9]+\.gif))", [&st](const httplib::Request& req, httplib::Response& res) {
    // The pattern only lets through digit names ending in ".gif", such as "12.gif".
    auto file = st.GIFFile(req.matches[1].str());
    if (!file) return refuse(res, 404, "not_found", "no such GIF");
    auto bytes = ReadFile(file->path);
    if (!bytes) return refuse(res, 404, "not_found", "no such GIF");
    res.set_header("Cache-Control", "public, max-age=31536000, immutable");
    res.set_content(std::move(*bytes), file->type.c_str());
  });
}

// Direct messages and their sealed files. Files are raw bytes both ways.
void mountMessages(httplib::Server& srv, Routes& r, Store& st) {
  r.Post("/api/keys", Auth::Required, [&st](Call& c) { return st.PublishKey(c.viewer, c.body); });
  r.Get("/api/users/([^/]+)/key", Auth::Required, [&st](Call& c) { return st.MessageKey(c.viewer, c.Name(1)); });
  r.Get("/api/messages", Auth::Required, [&st](Call& c) { return st.Inbox(c.viewer); });
  r.Get("/api/messages/([^/]+)", Auth::Required, paged([&st](Call& c, std::optional<int64_t> before) {
    return st.Conversation(c.viewer, c.Name(1), before);
  }));
  r.Post("/api/messages/([^/]+)", Auth::Required, [&st](Call& c) { return st.SendMessage(c.viewer, c.Name(1), c.body); });
  r.Post(
      "/api/files", Auth::Required,
      [&st](Call& c) -> Result<std::string> {
        // "to" is normalised as Call::Name does: "@Bob" becomes "bob".
        std::string to = ToLower(c.req.get_param_value("to"));
        if (StartsWith(to, "@")) to.erase(0, 1);
        // The body is raw file bytes, so this route skips JSON parsing; its only size limit is the
        // server's payload limit.
        return st.UploadMessageFile(c.viewer, to, c.req.body);
      },
      false);
  srv.Get(R"(/api/files/(\d+))", [&st](const httplib::Request& req, httplib::Response& res) {
    std::string token = bearer(req);
    // No token means viewer 0, and so does an ended session; both get the same 401 "unauthorized"
    // here, not "session_ended".
    auto viewer = token.empty() ? Result<int64_t>(int64_t{0}) : st.Authenticate(token);
    if (!viewer) return refuse(req, res, viewer.error());
    if (*viewer == 0) return refuse(res, 401, "unauthorized", "you are not logged in : /login or /register first");
    int64_t id = 0;
    const std::string n = req.matches[1].str();
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), id);
    // The pattern allows only digits, so only an id that overflows int64 fails here.
    if (ec != std::errc()) return refuse(res, 404, "not_found", "no such file");
    // Anyone but the sender and the recipient is told there is no such file.
    auto bytes = st.MessageFile(*viewer, id);
    if (!bytes) return refuse(req, res, bytes.error());
    // An empty result is the store's "no such file", which is answered as 404.
    if (!*bytes) return refuse(res, 404, "not_found", "no such file");
    res.set_content(std::move(**bytes), "application/octet-stream");
  });
}

}  // namespace

void Mount(httplib::Server& srv, Store& store) {
  // A connection serves at most 1000 requests and is closed after 5 seconds idle between them.
  srv.set_keep_alive_max_count(1000);
  srv.set_keep_alive_timeout(5);
  srv.set_tcp_nodelay(true);
  // Uploads are the largest bodies; JSON bodies have their own, smaller limit.
  srv.set_payload_max_length(static_cast<size_t>(store.limits().media_size) + (1 << 20));
  srv.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    // A body already set by a route or handler is kept; only empty error answers get a JSON body.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    switch (res.status) {
      case 404: refuse(res, 404, "not_found", "no such endpoint"); break;
      case 413: refuse(res, 413, "too_large", "the request body is too large"); break;
      case 400: refuse(res, 400, "bad_request", "the request is malformed"); break;
      default: refuse(res, res.status, "error", "the request failed"); break;
    }
    return httplib::Server::HandlerResponse::Handled;
  }));
  // Any exception escaping a route is logged with its what() text (or "unknown failure") and
  // answered as a generic 500.
  srv.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown failure";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    logFailure(req, what);
    refuse(res, 500, "internal", "the server failed on this request : try again later");
  });
  // Routes only registers handlers, so it may end when Mount returns.
  Routes r(srv, store);
  mountAccounts(r, store);
  mountPosts(r, store);
  mountLists(r, store);
  mountPeople(r, store);
  mountPromotion(r, store);
  mountMedia(srv, r, store);
  mountGIFs(srv, r, store);
  mountMessages(srv, r, store);
  mountDevices(r, store);
  mountScheduled(r, store);
  mountDrafts(r, store);
}

void LogRequests(httplib::Server& srv) {
  srv.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    // Static so that every request shares one mutex, and lines from concurrent requests do not
    // interleave on stderr.
    static std::mutex mu;
    // The size logged is the length of the response body, not of what was sent on the wire.
    std::string line = req.method + " " + SanitizeLine(req.path) + " " + std::to_string(res.status) + " " +
                       std::to_string(res.body.size()) + "\n";
    std::lock_guard lock(mu);
    std::fwrite(line.data(), 1, line.size(), stderr);
  });
}

}  // namespace quoll::server::http
