// One method per endpoint: method, path, query and body, and the record that
// the answer is decoded into.
#include "api/client.h"
#include "api/fields.h"
#include "api/json_io.h"
#include "api/sax.h"
#include "api/transport.h"
#include "base/text.h"

namespace quoll::api {
namespace {

using detail::Answer;

// Makes an owned copy of a view so it can be joined with "+" into paths or stored as a query
// value.
std::string str(std::string_view s) { return std::string(s); }
// Decimal text of an id for paths and query values, e.g. 42 becomes "42".
std::string id(int64_t n) { return std::to_string(n); }

// Builds a request whose body, if any, is JSON, and sends it to the relative path as given, with
// no query. The content type is set even when there is no body, so bodiless POST and DELETE calls
// carry it too. The request timeout comes from the client, so every JSON call shares one limit.
Result<Answer> call(const Client& c, std::string_view method, std::string_view path,
                    const std::optional<json>& body = std::nullopt) {
  detail::Request r;
  r.method = str(method);
  // Indent -1 writes the body on one line. ensure_ascii false keeps UTF-8 text as raw bytes. The
  // replace handler swaps invalid UTF-8 in a string for U+FFFD instead of throwing, so a bad byte
  // in user text cannot abort the call.
  if (body) r.body = body->dump(-1, ' ', false, json::error_handler_t::replace);
  r.contentType = "application/json";
  r.timeout = c.Timeouts.Request;
  return detail::Call(c, std::move(r), path);
}

// Leaves method and body at the Request defaults and appends the query to the path through
// WithQuery. With an empty query the path goes out as given.
Result<Answer> get(const Client& c, std::string_view path, const Query& query = {}) {
  detail::Request r;
  r.timeout = c.Timeouts.Request;
  return detail::Call(c, std::move(r), detail::WithQuery(path, query));
}

// Decodes the value under the wrapper key of the answer (the whole answer
// when there is none): a missing key reads as null, so as the zero value.
// The answer is first decoded straight from its text; anything unusual (a
// refusal, text that is not JSON, a value of the wrong type) takes the slow
// way through the JSON tree, which has the last word.
template <class T>
Result<T> take(Result<Answer> a, const char* key = nullptr) {
  // A transport failure passes through unchanged, before any decoding.
  if (!a) return a.error();
  // Value-initialised, so a key that the answer lacks leaves a zero, empty or false member.
  T out{};
  // Fast path: when the streaming decoder accepts the text, its result is final and the JSON tree
  // is never built.
  if (sax::DecodeAnswer(a->body, key, out)) return out;
  // An answer that Interpret rejects returns that error, so a server refusal reaches the caller as
  // its own error, not as a decoding failure.
  Result<json> j = detail::Interpret(*a);
  if (!j) return j.error();
  try {
    // Static so the pointer taken below stays valid after the lookup. It stands in for an absent
    // wrapper key.
    static const json null;
    const json* v = &*j;
    if (key) {
      auto it = v->find(key);
      v = it != v->end() ? &*it : &null;
    }
    // Throws on a value of the wrong shape. The catch below turns any such throw into one error.
    io::read(*v, out);
  } catch (...) {
    // Every exception, whatever its kind, becomes the same "unexpected answer" error carrying the
    // HTTP status. The details of what failed to read are dropped.
    return detail::Unexpected(a->status);
  }
  return out;
}

// The id of a wrapper record with only an id ("draft", "file").
Result<int64_t> takeID(Result<Answer> a, const char* key) {
  // Example: an answer {"draft":{"id":7}} with key "draft" yields 7. A missing "draft" key yields
  // 0.
  auto ref = take<io::IDRef>(std::move(a), key);
  if (!ref) return ref.error();
  return ref->ID;
}

// Used where the answer's body carries nothing the caller needs. Only the outcome of Interpret is
// kept, so a refusal still surfaces as an error.
Status done(const Result<Answer>& a) {
  if (!a) return a.error();
  return detail::Interpret(*a).status();
}

// The cursor travels as "before". Without one no key is added, which asks for the first page.
void addCursor(Query& q, std::optional<int64_t> cursor) {
  if (cursor) q["before"] = id(*cursor);
}

Query page(std::optional<int64_t> cursor) {
  Query q;
  addCursor(q, cursor);
  return q;
}

// Only the name is escaped. The rest is appended raw, so callers that take it from their own
// arguments escape it first (Follows, Toggle). Example: userPath("ann", "posts") gives "users/" +
// PathEscape("ann") + "/posts".
std::string userPath(std::string_view name, std::string_view rest = {}) {
  std::string p = "users/" + PathEscape(name);
  if (!rest.empty()) p += "/" + str(rest);
  return p;
}

// Example: postPath(42, "thread") gives "posts/42/thread". postPath(42) gives "posts/42".
std::string postPath(int64_t n, std::string_view rest = {}) {
  std::string p = "posts/" + id(n);
  if (!rest.empty()) p += "/" + str(rest);
  return p;
}

}  // namespace

// ---- Accounts and the current user ----

Result<Session> Client::Register(std::string_view username, std::string_view password,
                                 std::string_view name) const {
  json body = {{"username", username}, {"password", password}, {"name", name}};
  return take<Session>(call(*this, "POST", "auth/register", body));
}

Result<Session> Client::Login(std::string_view username, std::string_view password) const {
  json body = {{"username", username}, {"password", password}};
  return take<Session>(call(*this, "POST", "auth/login", body));
}

Status Client::Logout() const { return done(call(*this, "POST", "auth/logout")); }

Result<int64_t> Client::ChangePassword(std::string_view current, std::string_view password) const {
  json body = {{"current", current}, {"password", password}};
  // Returns the integer under the answer's "closed" key, or 0 when that key is absent.
  return take<int64_t>(call(*this, "POST", "password", body), "closed");
}

Result<api::Me> Client::Me() const { return take<api::Me>(get(*this, "me")); }

Result<api::User> Client::UpdateProfile(const json& fields) const {
  return take<api::User>(call(*this, "POST", "me", fields), "user");
}

// The empty path asks the root of the API.
Result<api::Info> Client::Info() const { return take<api::Info>(get(*this, "")); }

// ---- Reading ----

Result<PostsPage> Client::Feed(std::string_view mode, std::optional<int64_t> cursor,
                               const std::vector<int64_t>& exclude) const {
  // The cursor, mode and exclusion list all go in the query string. "exclude" is sent only when
  // there are ids to exclude.
  Query q = page(cursor);
  q["mode"] = str(mode);
  if (!exclude.empty()) {
    std::string ids;
    // The ids are joined with commas and no trailing comma: {3, 5, 9} gives "3,5,9".
    for (int64_t n : exclude) ids += (ids.empty() ? "" : ",") + id(n);
    q["exclude"] = ids;
  }
  return take<PostsPage>(get(*this, "feed", q));
}

Result<api::Post> Client::Post(int64_t n) const {
  return take<api::Post>(get(*this, postPath(n)), "post");
}

Result<api::Thread> Client::Thread(int64_t n) const {
  return take<api::Thread>(get(*this, postPath(n, "thread")));
}

Result<SearchResult> Client::Search(std::string_view query, std::string_view type,
                                    std::optional<int64_t> cursor) const {
  Query q = page(cursor);
  q["q"] = str(query);
  q["type"] = str(type);
  return take<SearchResult>(get(*this, "search", q));
}

Result<PostsPage> Client::Tag(std::string_view tag, std::optional<int64_t> cursor) const {
  // Exactly one leading '#' is dropped, so "#cats" and "cats" ask for the same tag, and "##cats"
  // asks for "#cats".
  if (StartsWith(tag, "#")) tag.remove_prefix(1);
  return take<PostsPage>(get(*this, "tags/" + PathEscape(tag), page(cursor)));
}

Result<std::vector<Trend>> Client::Trends() const {
  return take<std::vector<Trend>>(get(*this, "trends"), "trends");
}

Result<NotificationsPage> Client::Notifications(std::optional<int64_t> cursor) const {
  return take<NotificationsPage>(get(*this, "notifications", page(cursor)));
}

Status Client::MarkRead() const { return done(call(*this, "POST", "notifications")); }

Status Client::Events(const std::vector<Event>& events) const {
  // No request is made when there is nothing to send or no token. Calling this while logged out
  // therefore succeeds silently.
  if (events.empty() || Token.empty()) return Ok();
  json body = json::object();
  io::write(body["events"], events);
  return done(call(*this, "POST", "events", body));
}

// ---- People ----

Result<api::User> Client::User(std::string_view name) const {
  return take<api::User>(get(*this, userPath(name)), "user");
}

Result<PostsPage> Client::UserPosts(std::string_view name, std::optional<int64_t> cursor,
                                    bool replies) const {
  Query q = page(cursor);
  // The flag is sent only when set. Without it the key is absent rather than "0".
  if (replies) q["replies"] = "1";
  return take<PostsPage>(get(*this, userPath(name, "posts"), q));
}

Result<PostsPage> Client::UserLikes(std::string_view name, std::optional<int64_t> cursor) const {
  return take<PostsPage>(get(*this, userPath(name, "likes"), page(cursor)));
}

Result<UsersPage> Client::Follows(std::string_view name, std::string_view kind,
                                  std::optional<int64_t> cursor) const {
  // The kind comes from the caller, so it is escaped before it joins the path.
  return take<UsersPage>(get(*this, userPath(name, PathEscape(kind)), page(cursor)));
}

Result<UserChange> Client::Follow(std::string_view name, bool on) const {
  // The same path is used both ways: POST switches following on, DELETE switches it off.
  return take<UserChange>(call(*this, on ? "POST" : "DELETE", userPath(name, "follow")));
}

// ---- Writing and post actions ----

Result<Created> Client::Publish(const NewPost& post) const {
  // The body comes from the NewPost field list, so its keys are the ones written there.
  return take<Created>(call(*this, "POST", "posts", json(post)));
}

Result<api::Post> Client::EditPost(int64_t n, const NewPost& post) const {
  return take<api::Post>(call(*this, "POST", postPath(n, "edit"), json(post)), "post");
}

Status Client::Delete(int64_t n) const { return done(call(*this, "DELETE", postPath(n))); }

Result<PostChange> Client::Toggle(int64_t n, std::string_view what, bool on) const {
  // The action name is a path segment from the caller, so it is escaped. POST sets the action and
  // DELETE clears it.
  return take<PostChange>(call(*this, on ? "POST" : "DELETE", postPath(n, PathEscape(what))));
}

Result<api::Post> Client::Vote(int64_t n, int64_t option) const {
  return take<api::Post>(call(*this, "POST", postPath(n, "vote"), json{{"option", option}}),
                         "post");
}

// The request carries a file path and alt text instead of a body, with the longer upload timeout.
// The content type is left at the Request default.
Result<api::Media> Client::Upload(const std::filesystem::path& path, std::string_view alt) const {
  detail::Request r;
  r.method = "POST";
  r.file = path;
  r.alt = str(alt);
  r.timeout = Timeouts.Upload;
  return take<api::Media>(detail::Call(*this, std::move(r), "media"), "media");
}

Result<std::vector<ScheduledPost>> Client::Scheduled() const {
  return take<std::vector<ScheduledPost>>(get(*this, "scheduled"), "scheduled");
}

Status Client::CancelScheduled(int64_t n) const {
  return done(call(*this, "DELETE", "scheduled/" + id(n)));
}

Result<DraftList> Client::Drafts() const { return take<DraftList>(get(*this, "drafts")); }

Result<int64_t> Client::SaveDraft(std::optional<int64_t> draft,
                                  const std::map<std::string, DraftBox>& boxes) const {
  json body = json::object();
  io::write(body["boxes"], boxes);
  // The id is added only for an existing draft. Without it the body holds "boxes" alone.
  if (draft) body["id"] = *draft;
  return takeID(call(*this, "POST", "drafts", body), "draft");
}

Status Client::DeleteDraft(int64_t n) const { return done(call(*this, "DELETE", "drafts/" + id(n))); }

Result<std::vector<api::GIF>> Client::GIFs(std::string_view query, int64_t limit) const {
  // Both values travel as text in the query string. The limit is written in decimal.
  Query q{{"q", str(query)}, {"limit", id(limit)}};
  return take<std::vector<api::GIF>>(get(*this, "gifs", q), "gifs");
}

Result<api::Media> Client::ImportGIF(std::string_view gif) const {
  return take<api::Media>(call(*this, "POST", "gifs/" + PathEscape(gif)), "media");
}

// ---- Messages, keys and devices ----

Result<std::string> Client::PublishKey(std::string_view key) const {
  // Returns the string under "key_fp", or an empty string when that key is absent.
  return take<std::string>(call(*this, "POST", "keys", json{{"key", key}}), "key_fp");
}

Result<KeyInfo> Client::Key(std::string_view name) const {
  return take<KeyInfo>(get(*this, userPath(name, "key")));
}

Result<api::Inbox> Client::Inbox() const { return take<api::Inbox>(get(*this, "messages")); }

Result<api::History> Client::History(std::string_view name, std::optional<int64_t> cursor) const {
  return take<api::History>(get(*this, "messages/" + PathEscape(name), page(cursor)));
}

Result<api::Message> Client::SendMessage(std::string_view name, std::string_view box,
                                         std::string_view nonce, std::string_view senderFP,
                                         std::string_view recipientFP) const {
  // Aggregate initialisation is positional, so these arguments must follow Sealed's member order:
  // box, nonce, sender, recipient.
  Sealed s{str(box), str(nonce), str(senderFP), str(recipientFP)};
  return take<api::Message>(call(*this, "POST", "messages/" + PathEscape(name), json(s)),
                            "message");
}

// The bytes are sent as-is with an octet-stream type and the upload timeout. The recipient goes in
// the query string through QueryEscape, written straight into the path rather than through
// WithQuery.
Result<int64_t> Client::UploadFile(std::string_view recipient, std::string bytes) const {
  detail::Request r;
  r.method = "POST";
  r.body = std::move(bytes);
  r.contentType = "application/octet-stream";
  r.timeout = Timeouts.Upload;
  return takeID(detail::Call(*this, std::move(r), "files?to=" + QueryEscape(recipient)), "file");
}

Result<std::string> Client::DownloadFile(int64_t n) const {
  // Returns the raw body with no JSON decoding. The path is given from the server root, including
  // "/api/", unlike the relative paths above.
  return detail::Bytes(*this, "GET", "/api/files/" + id(n));
}

Result<api::Device> Client::RegisterDevice(std::string_view sign, std::string_view box,
                                           std::string_view name) const {
  json body = {{"sign", sign}, {"box", box}, {"name", name}};
  return take<api::Device>(call(*this, "POST", "devices", body), "device");
}

Result<std::vector<api::Device>> Client::Devices() const {
  return take<std::vector<api::Device>>(get(*this, "devices"), "devices");
}

Result<std::vector<api::Device>> Client::UserDevices(std::string_view name) const {
  return take<std::vector<api::Device>>(get(*this, userPath(name, "devices")), "devices");
}

Status Client::RevokeDevice(std::string_view fp) const {
  return done(call(*this, "DELETE", "devices/" + PathEscape(fp)));
}

// ---- Media, promotion and statistics ----

Result<std::string> Client::DownloadMedia(int64_t n) const {
  // Uses the separate media timeout and a path outside "/api/". The body is returned raw, not
  // decoded.
  detail::Request r;
  r.timeout = Timeouts.Media;
  return detail::Raw(*this, std::move(r), "/media/" + id(n) + "/download");
}

Result<api::Media> Client::BadApple() const {
  return take<api::Media>(get(*this, "easter/badapple"), "media");
}

Result<BoostResult> Client::BoostPost(int64_t n) const {
  return take<BoostResult>(call(*this, "POST", postPath(n, "boost")));
}

Result<BoostList> Client::Boosts() const { return take<BoostList>(get(*this, "boosts")); }

Result<std::string> Client::BoostCSV(int64_t n) const {
  // The export is returned as raw text, not decoded as JSON.
  return detail::Bytes(*this, "GET", "/api/boosts/" + id(n) + "/export");
}

Result<api::Stats> Client::Stats(int64_t days) const {
  // The day count goes in the query string as decimal text.
  return take<api::Stats>(get(*this, "stats", {{"days", id(days)}}));
}

}  // namespace quoll::api
