// The server's data and rules: accounts and sessions, posts and their
// actions, feeds, people, notifications and media. Every operation checks the
// rights of the user it acts for and answers a JSON object (as text, ready to
// send) holding the records as the client reads them, or a refusal (an Error
// carrying a Refusal) with an HTTP status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quoll::server::store {

using json = nlohmann::json;

// Why a request was refused: the HTTP status and a short machine code; the
// error's text is the message for the user.
struct Refusal : ErrorDetail {
  int status;
  std::string code;
  Refusal(int s, std::string c) : status(s), code(std::move(c)) {}
};
Error Refuse(int status, std::string code, std::string message);
Error Invalid(std::string message);    // 422: a value that is not allowed
Error NotFound(std::string message);   // 404
Error Forbidden(std::string message);  // 403: not the user's to change

struct Limits {
  int64_t post_length = 500;        // characters of a post's text
  int64_t post_media = 4;           // media of one post
  int64_t media_size = 16 << 20;    // bytes of one upload
  int64_t video_duration = 140;     // seconds
  int64_t edit_window = 30 * 60;    // seconds after publishing
};

struct Options {
  std::filesystem::path data;  // the data directory (database and media files)
  bool fast_hash = false;      // the weakest argon2id setting: for tests only
  std::string public_url;      // base of the posts' web addresses
};

// A media file to send: where it lies and its content type.
struct MediaFile {
  std::filesystem::path path;
  std::string type;
};

class Db;

class Store {
 public:
  explicit Store(Options options);
  ~Store();

  const Limits& limits() const { return limits_; }
  std::string Info() const;
  // The clock of every operation; the demo moves it to build a past.
  void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
  int64_t Now() const;
  bool Empty();

  // Accounts and sessions. A viewer of 0 is a reader without a session.
  Result<std::string> Register(const json& body);
  Result<std::string> Login(const json& body);
  // The user of a session token; 0 when the token is unknown or ended.
  int64_t Authenticate(std::string_view token);
  void Logout(std::string_view token);
  Result<std::string> ChangePassword(int64_t user, std::string_view token, const json& body);
  std::string Me(int64_t user);
  // Grants the paid plan until the given time (the demo network's premium user).
  void SetPremium(int64_t user, int64_t until);
  Result<std::string> UpdateMe(int64_t user, const json& body);

  // Posts.
  Result<std::string> Publish(int64_t user, const json& body);
  Result<std::string> Edit(int64_t user, int64_t id, const json& body);
  Result<std::string> Delete(int64_t user, int64_t id);
  Result<std::string> Toggle(int64_t user, int64_t id, std::string_view what, bool on);
  Result<std::string> Vote(int64_t user, int64_t id, const json& body);
  Result<std::string> Post(int64_t viewer, int64_t id);
  Result<std::string> Thread(int64_t viewer, int64_t id);
  Result<std::string> Events(int64_t user, const json& body);

  // Lists. A cursor of none asks for the first page.
  Result<std::string> Feed(int64_t viewer, std::string_view mode, std::optional<int64_t> before,
                    const std::vector<int64_t>& exclude);
  Result<std::string> Search(int64_t viewer, std::string_view query, std::string_view type,
                      std::optional<int64_t> before);
  Result<std::string> Tag(int64_t viewer, std::string_view tag, std::optional<int64_t> before);
  std::string Trends();
  Result<std::string> Notifications(int64_t user, std::optional<int64_t> before);
  void MarkRead(int64_t user);

  // People.
  Result<std::string> User(int64_t viewer, std::string_view name);
  Result<std::string> UserPosts(int64_t viewer, std::string_view name, std::optional<int64_t> before,
                         bool replies);
  Result<std::string> UserLikes(int64_t viewer, std::string_view name, std::optional<int64_t> before);
  Result<std::string> Follows(int64_t viewer, std::string_view name, std::string_view kind,
                       std::optional<int64_t> before);
  Result<std::string> Follow(int64_t viewer, std::string_view name, bool on);

  // Media: an upload (kind told from the bytes, never from a name) and the
  // files served under /media/{id}/{name}.
  Result<std::string> Upload(int64_t user, std::string_view bytes, std::string_view alt);
  std::optional<MediaFile> File(int64_t id, std::string_view name);

 private:
  Options options_;
  Limits limits_;
  std::unique_ptr<Db> db_;
  std::function<int64_t()> clock_;
};

}  // namespace quoll::server::store
