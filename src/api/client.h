// The client of the server: JSON calls under "/api/", byte-level downloads
// and uploads, and one method per endpoint.
//
// Every call returns either its value, an error carrying a ServerError (the
// server answered and refused), or a plain error whose text is a message for
// the user (the server could not be reached or did not speak the protocol).
// A Client is safe to use from several threads at once: each request is
// independent, and nothing in the client changes while requests run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "base/result.h"

namespace quoll::api {

// A refusal answered by the server. The error's text is Text().
struct ServerError : ErrorDetail {
  int64_t Status = 0;        // the HTTP status of the answer
  std::string Code;          // "error"
  std::string Message;       // "message"
  json Extra = json::object();  // every key of the answer object

  // Message, or "server error %d" with the status when there is none.
  std::string Text() const;
};

// The server refusal attached to an error, or null.
inline const ServerError* AsServerError(const Error& e) { return e.As<ServerError>(); }

// Query keys and values; sent with the keys in sorted order.
using Query = std::map<std::string, std::string>;

// Time limits of one request, from connecting to the end of the answer.
struct Timeouts {
  std::chrono::milliseconds Request{60'000};
  std::chrono::milliseconds Upload{600'000};  // Upload, UploadFile
  std::chrono::milliseconds Media{300'000};   // DownloadMedia
};

// The largest JSON answer that is read, and the largest downloaded file.
inline constexpr size_t kMaxJSONAnswer = 32u << 20;
inline constexpr size_t kMaxDownload = 512u << 20;

class Client {
 public:
  Client() : Client("", "") {}
  Client(std::string base, std::string token);

  std::string Base;   // no trailing "/"
  std::string Token;  // empty when logged out
  api::Timeouts Timeouts;

  // "quoll/<version> (<os>/<arch>)".
  static std::string UserAgent();

  // The full address of a path: absolute http(s) addresses unchanged, any
  // other path appended to Base after one "/".
  std::string URL(std::string_view path) const;

  // ---- Transport (the calls themselves are in api/transport.h) ----

  // A media file by its address (absolute or relative to Base), no session.
  Result<std::string> Download(std::string_view address) const;

  // ---- Accounts and the current user ----

  Result<Session> Register(std::string_view username, std::string_view password,
                           std::string_view name) const;
  Result<Session> Login(std::string_view username, std::string_view password) const;
  Status Logout() const;
  // The number of other sessions that were ended.
  Result<int64_t> ChangePassword(std::string_view current, std::string_view password) const;
  Result<api::Me> Me() const;
  // Changes the given profile keys ("name", "bio", ...; null clears one).
  Result<api::User> UpdateProfile(const json& fields) const;
  Result<api::Info> Info() const;

  // ---- Reading ----

  // mode "foryou" or "following"; exclude: post ids not to repeat.
  Result<PostsPage> Feed(std::string_view mode, std::optional<int64_t> cursor,
                         const std::vector<int64_t>& exclude = {}) const;
  Result<api::Post> Post(int64_t id) const;
  Result<api::Thread> Thread(int64_t id) const;
  Result<SearchResult> Search(std::string_view query, std::string_view type,
                              std::optional<int64_t> cursor) const;
  Result<PostsPage> Tag(std::string_view tag, std::optional<int64_t> cursor) const;
  Result<std::vector<Trend>> Trends() const;
  Result<NotificationsPage> Notifications(std::optional<int64_t> cursor) const;
  Status MarkRead() const;
  // No request when the list is empty or no token is set.
  Status Events(const std::vector<Event>& events) const;

  // ---- People ----

  Result<api::User> User(std::string_view name) const;
  Result<PostsPage> UserPosts(std::string_view name, std::optional<int64_t> cursor,
                              bool replies) const;
  Result<PostsPage> UserLikes(std::string_view name, std::optional<int64_t> cursor) const;
  // kind "followers" or "following".
  Result<UsersPage> Follows(std::string_view name, std::string_view kind,
                            std::optional<int64_t> cursor) const;
  Result<UserChange> Follow(std::string_view name, bool on) const;

  // ---- Writing and post actions ----

  Result<Created> Publish(const NewPost& post) const;
  Result<api::Post> EditPost(int64_t id, const NewPost& post) const;
  Status Delete(int64_t id) const;
  // what "like" or "repost"; on sets it, off takes it back.
  Result<PostChange> Toggle(int64_t id, std::string_view what, bool on) const;
  // option counted from 0.
  Result<api::Post> Vote(int64_t id, int64_t option) const;
  // Streams the file as a multipart form ("file", then "alt" when given).
  Result<api::Media> Upload(const std::filesystem::path& path, std::string_view alt) const;
  Result<std::vector<ScheduledPost>> Scheduled() const;
  Status CancelScheduled(int64_t id) const;
  Result<DraftList> Drafts() const;
  // Saves a new draft (no id) or replaces one; gives the draft's id.
  Result<int64_t> SaveDraft(std::optional<int64_t> id,
                            const std::map<std::string, DraftBox>& boxes) const;
  Status DeleteDraft(int64_t id) const;
  Result<std::vector<api::GIF>> GIFs(std::string_view query, int64_t limit) const;
  Result<api::Media> ImportGIF(std::string_view id) const;

  // ---- Messages, keys and devices ----

  // Publishes the message public key (base64); gives its fingerprint.
  Result<std::string> PublishKey(std::string_view key) const;
  Result<KeyInfo> Key(std::string_view name) const;
  Result<api::Inbox> Inbox() const;
  Result<api::History> History(std::string_view name, std::optional<int64_t> cursor) const;
  // A refusal with code "key_changed" carries "sender_fp" in Extra.
  Result<api::Message> SendMessage(std::string_view name, std::string_view box,
                                   std::string_view nonce, std::string_view senderFP,
                                   std::string_view recipientFP) const;
  // Gives the file's id.
  Result<int64_t> UploadFile(std::string_view recipient, std::string bytes) const;
  Result<std::string> DownloadFile(int64_t id) const;
  Result<api::Device> RegisterDevice(std::string_view sign, std::string_view box,
                                     std::string_view name) const;
  Result<std::vector<api::Device>> Devices() const;
  Result<std::vector<api::Device>> UserDevices(std::string_view name) const;
  Status RevokeDevice(std::string_view fp) const;

  // ---- Media, promotion and statistics ----

  // The original file of a media.
  Result<std::string> DownloadMedia(int64_t id) const;
  Result<api::Media> BadApple() const;
  Result<BoostResult> BoostPost(int64_t id) const;
  Result<BoostList> Boosts() const;
  Result<std::string> BoostCSV(int64_t id) const;
  Result<api::Stats> Stats(int64_t days) const;
};

// The error for a server that could not be reached.
Error reachError(std::string_view base, std::string_view failure);
// The innermost cause of a failure: its text after the last ": ".
std::string shortError(std::string_view failure);

// URL encoding as a query value ("a b" -> "a+b") and as one path segment
// ("a b" -> "a%20b", "/" -> "%2F").
std::string QueryEscape(std::string_view s);
std::string PathEscape(std::string_view s);

}  // namespace quoll::api
