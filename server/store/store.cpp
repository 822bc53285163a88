/*
 * Provides the store's shared pieces: refusals that carry an HTTP status and a code, gates that
 * cap how many callers run some work at once, lookups of users and live posts, notification rows,
 * checks of JSON request fields, page assembly, and opening the store with its clock and public
 * info. Errors built by Refuse keep their message as the error text and hang a Refusal on it, and
 * RefusalOf reads it back to learn the status. Gate::Place holds a slot for as long as it lives,
 * so a scope bounds the work it guards.
 */
#include <algorithm>
#include <chrono>

#include "base/files.h"
#include "store/internal.h"
#include "store/text.h"
#include "version/version.h"

namespace quoll::server::store {

Error Refuse(int status, std::string code, std::string message) {
  return Error(std::move(message), std::make_shared<Refusal>(status, std::move(code)));
}
Error RefuseWith(int status, std::string code, std::string message, std::map<std::string, std::string> extra) {
  auto r = std::make_shared<Refusal>(status, std::move(code));
  r->extra = std::move(extra);
  return Error(std::move(message), std::move(r));
}
Error Invalid(std::string message) { return Refuse(422, "invalid", std::move(message)); }
Error NotFound(std::string message) { return Refuse(404, "not_found", std::move(message)); }
Error Forbidden(std::string message) { return Refuse(403, "forbidden", std::move(message)); }
// The client sees only a generic message; the real cause stays in the refusal, with status 500.
Error Internal(std::string cause) {
  return Error("the server failed on this request : try again later",
               std::make_shared<Refusal>(500, "internal", std::move(cause)));
}
const Refusal* RefusalOf(const Error& e) { return e.As<Refusal>(); }

// Blocks until fewer than `places_` holders are inside, then enters and records the highest number
// of holders seen at once.
Gate::Place::Place(Gate& gate) : g(gate) {
  std::unique_lock lock(g.mu_);
  g.cv_.wait(lock, [&] { return g.inside_ < g.places_; });
  g.inside_++;
  g.peak_ = std::max(g.peak_, g.inside_);
}

Gate::Place::~Place() {
  {
    std::lock_guard lock(g.mu_);
    g.inside_--;
  }
  // Leaving wakes one waiter, since exactly one slot was freed.
  g.cv_.notify_one();
}

int Gate::peak() const {
  std::lock_guard lock(mu_);
  return peak_;
}

// Each gate is created on first call and admits two holders at once, shared by all callers.
Gate& Decodes() {
  static Gate gate(2);
  return gate;
}

Gate& Hashes() {
  static Gate gate(2);
  return gate;
}

Result<int64_t> FindUser(Conn& c, std::string_view name) {
  auto s = c.Prepare("SELECT id FROM users WHERE username = ?1");
  s.Bind(1, name);
  if (s.Step()) return s.Int("id");
  return NotFound("no user @" + std::string(name));
}

// Gives the post's author. A missing post and a removed one are both 404, with different messages.
Result<int64_t> LivePost(Conn& c, int64_t id) {
  auto s = c.Prepare("SELECT author, removed FROM posts WHERE id = ?1");
  s.Bind(1, id);
  if (!s.Step()) return NotFound("no post " + std::to_string(id));
  if (s.Int("removed") != 0) return NotFound("post " + std::to_string(id) + " was removed");
  return s.Int("author");
}

void Notify(Conn& c, int64_t user, std::string_view kind, int64_t actor,
            std::optional<int64_t> post, int64_t now) {
  // A user is never notified of their own action.
  if (user == actor) return;
  c.Prepare("INSERT INTO notifications (user, kind, actor, post, created) VALUES (?1, ?2, ?3, ?4, ?5)")
      .Bind(1, user)
      .Bind(2, kind)
      .Bind(3, actor)
      .Bind(4, post)
      .Bind(5, now)
      .Run();
}

void Unnotify(Conn& c, int64_t user, std::string_view kind, int64_t actor,
              std::optional<int64_t> post) {
  c.Prepare(
       "DELETE FROM notifications WHERE user = ?1 AND kind = ?2 AND actor = ?3 "
       "AND post IS ?4")
      .Bind(1, user)
      .Bind(2, kind)
      .Bind(3, actor)
      .Bind(4, post)
      .Run();
}

Result<std::optional<std::string>> TextField(const json& body, const char* key) {
  auto it = body.find(key);
  // An absent or null field is not an error and gives an empty value.
  if (it == body.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return Invalid(std::string("\"") + key + "\" must be a text");
  return std::optional<std::string>(it->get<std::string>());
}

Result<int64_t> IntValue(const json& value, const char* what, Range range) {
  std::string name = std::string("\"") + what + "\"";
  if (!value.is_number_integer()) return Invalid(name + " must be an integer");
  // JSON parsers keep a number without a sign as unsigned, and one beyond
  // int64 only as unsigned: compare without converting first.
  bool fits = false;
  if (value.is_number_unsigned()) {
    auto v = value.get<uint64_t>();
    // With a positive minimum the lower bound is checked as well. With `{1, 100}`, the value 0
    // arrives unsigned and fails `v >= 1`; a minimum of zero or less is met by every unsigned
    // value.
    fits = v <= static_cast<uint64_t>(range.max) && (range.min <= 0 || v >= static_cast<uint64_t>(range.min));
  } else {
    auto v = value.get<int64_t>();
    fits = v >= range.min && v <= range.max;
  }
  if (!fits) {
    // With no upper limit, the message states only the minimum.
    if (range.max == INT64_MAX) return Invalid(name + " must be " + std::to_string(range.min) + " or more");
    return Invalid(name + " must be from " + std::to_string(range.min) + " to " + std::to_string(range.max));
  }
  return value.get<int64_t>();
}

Result<std::optional<int64_t>> IntField(const json& body, const char* key, Range range) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::optional<int64_t>();
  auto v = IntValue(*it, key, range);
  if (!v) return v.error();
  return std::optional<int64_t>(*v);
}

// Newlines and tabs become spaces, and the length is counted in runes after cleaning, against
// `max`.
Result<std::string> LineField(std::string_view text, const char* what, size_t max) {
  std::string s = CleanText(text);
  for (char& ch : s)
    if (ch == '\n' || ch == '\t') ch = ' ';
  if (Runes(s) > max)
    return Invalid(std::string(what) + " is too long : at most " + std::to_string(max) + " characters");
  return s;
}

std::vector<Row> ReadRows(Stmt& s) {
  std::vector<Row> rows;
  while (s.Step()) rows.push_back({s.Int("cursor"), {s.Int("post"), s.OptInt("repost")}});
  s.Done();
  return rows;
}

Page PageOf(View& v, std::vector<Row> rows) {
  // The rows are handed to Cut with kPostsPage and each row's cursor, and what Cut returns becomes
  // the page's `next`.
  auto next = Cut(rows, kPostsPage, +[](const Row& r) { return r.cursor; });
  std::vector<Item> items;
  items.reserve(rows.size());
  for (const auto& r : rows) items.push_back(r.item);
  return {v.Posts(items), next};
}

std::string PostsPage(std::string_view posts, std::optional<int64_t> next,
                      const std::function<void(Obj&)>& more) {
  std::string out;
  Obj page(out);
  page.Raw("posts", posts).OptInt("next", next);
  if (more) more(page);
  page.End();
  return out;
}

std::string Wrap(std::string_view key, std::string_view value) {
  std::string out;
  Obj(out).Raw(key, value).End();
  return out;
}

// Output is compact, and invalid UTF-8 is replaced rather than raising an exception.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

Result<std::unique_ptr<Store>> Store::Open(Options options) {
  // The data directory is created if needed, with mode 0700.
  if (auto err = MakeDirs(options.data, 0700)) return *err;
  auto db = Db::Open((options.data / "quoll.db").string());
  if (!db) return db.error();
  return std::unique_ptr<Store>(new Store(std::move(options), std::move(*db)));
}

Store::Store(Options options, std::unique_ptr<Db> db) : options_(std::move(options)), db_(std::move(db)) {}

Store::~Store() = default;

// A clock set with SetClock takes the place of system time; otherwise this is whole seconds since
// 1970.
int64_t Store::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Result<bool> Store::Empty() {
  return db_->Read([](Conn& c) -> Result<bool> {
    auto s = c.Prepare("SELECT NOT EXISTS(SELECT 1 FROM users) AS empty");
    // The store is empty when it has no users at all.
    return s.Step() && s.Int("empty") != 0;
  });
}

std::string Store::Info() const {
  std::string version(version::Version());
  // Tells clients the lowest client version accepted, the current one and the posting limits in
  // force.
  return Dump({
      {"name", "quoll-server"},
      {"version", version},
      {"client", {{"min", "0.1.0"}, {"latest", version}, {"download", std::string(version::PublicServer()) + "/download"}}},
      {"limits",
       {{"post_length", limits_.post_length},
        {"post_media", limits_.post_media},
        {"media_size", limits_.media_size},
        {"video_duration", limits_.video_duration}}},
  });
}

}  // namespace quoll::server::store
