// The server's data and rules: accounts and sessions, posts and their
// actions, feeds, people, notifications and media. Every operation checks the
// rights of the user it acts for and answers a JSON object (as text, ready to
// send) holding the records as the client reads them, or an Error carrying a
// Refusal with an HTTP status (store/errors.h). Nothing here throws: a
// failure of the database is a 500 refusal like any other.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "store/errors.h"

namespace quoll::server::store {

using json = nlohmann::json;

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

// Work that takes much memory at once waits for a place here, so that the
// server's peak is known whatever the clients do: image decodes (a picture
// of up to 40 megapixels, about 160 MB decoded, plus its smaller versions)
// and password hashes (argon2id, 64 MiB each).
class Gate {
 public:
  explicit Gate(int places) : places_(places) {}
  // Runs fn() once a place is free.
  template <class F>
  auto Run(F&& fn) {
    Place p(*this);
    return fn();
  }
  int places() const { return places_; }
  // The most runs that were ever inside at once.
  int peak() const;

 private:
  struct Place {
    explicit Place(Gate& g);
    ~Place();
    Gate& g;
  };
  const int places_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int inside_ = 0;
  int peak_ = 0;
};
Gate& Decodes();  // 2 places
Gate& Hashes();   // 2 places

// A media file to send: where it lies and its content type.
struct MediaFile {
  std::filesystem::path path;
  std::string type;
};

class Db;

class Store {
 public:
  // Opens the data directory (created when missing) and its database.
  static Result<std::unique_ptr<Store>> Open(Options options);
  ~Store();

  const Limits& limits() const { return limits_; }
  std::string Info() const;
  // The clock of every operation; the demo moves it to build a past.
  void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
  int64_t Now() const;
  Result<bool> Empty();

  // Accounts and sessions. A viewer of 0 is a reader without a session.
  Result<std::string> Register(const json& body);
  Result<std::string> Login(const json& body);
  // The user of a session token; 0 when the token is unknown or ended.
  Result<int64_t> Authenticate(std::string_view token);
  Result<std::string> Logout(std::string_view token);
  Result<std::string> ChangePassword(int64_t user, std::string_view token, const json& body);
  Result<std::string> Me(int64_t user);
  // Grants the paid plan until the given time (the demo network's premium user).
  Status SetPremium(int64_t user, int64_t until);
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
  Result<std::string> Trends();
  Result<std::string> Notifications(int64_t user, std::optional<int64_t> before);
  Result<std::string> MarkRead(int64_t user);

  // People.
  Result<std::string> User(int64_t viewer, std::string_view name);
  Result<std::string> UserPosts(int64_t viewer, std::string_view name, std::optional<int64_t> before,
                         bool replies);
  Result<std::string> UserLikes(int64_t viewer, std::string_view name, std::optional<int64_t> before);
  Result<std::string> Follows(int64_t viewer, std::string_view name, std::string_view kind,
                       std::optional<int64_t> before);
  Result<std::string> Follow(int64_t viewer, std::string_view name, bool on);

  // Boosts and statistics. A boost lasts a fixed number of hours and comes
  // out of the monthly allowance first, then out of the bought boosts.
  Result<std::string> Boost(int64_t user, int64_t post);
  Result<std::string> Boosts(int64_t user);
  // The hour-by-hour figures of one of the user's boosts, as CSV text.
  Result<std::string> BoostCSV(int64_t user, int64_t id);
  // Adds bought boosts to a user's account (the demo network's).
  Status GrantBoosts(int64_t user, int64_t credits);
  // Totals, daily views and best posts over 7, 30 or 90 days (other values 30).
  Result<std::string> Stats(int64_t user, int64_t days);

  // Media: an upload (kind told from the bytes, never from a name) and the
  // files served under /media/{id}/{name}.
  Result<std::string> Upload(int64_t user, std::string_view bytes, std::string_view alt);
  // None when the media or the name is not one of ours.
  Result<std::optional<MediaFile>> File(int64_t id, std::string_view name);
  // The GIF catalogue: words searched in titles and tags (the most imported
  // first when there are none), a GIF imported as a medium of the user (a
  // silent looping video), and a GIF added (the demo's). Its files are
  // served under /gifs/{id}.gif.
  Result<std::string> GIFs(std::string_view words, int64_t limit);
  Result<std::string> ImportGIF(int64_t user, std::string_view id);
  Status AddGIF(std::string_view id, std::string_view title, std::string_view tags, std::string_view bytes);
  std::optional<MediaFile> GIFFile(std::string_view name);
  // The demonstration video (GET easter/badapple), set by the demo.
  Result<std::string> BadApple();
  Status SetBadApple(int64_t media);

  // Direct messages. The server holds only what the correspondents sealed
  // for each other: boxes, nonces and the fingerprints of the keys used.
  Result<std::string> PublishKey(int64_t user, const json& body);
  Result<std::string> MessageKey(int64_t viewer, std::string_view name);
  Result<std::string> Inbox(int64_t user);
  // One conversation, newest first; reading it marks it read.
  Result<std::string> Conversation(int64_t user, std::string_view name, std::optional<int64_t> before);
  Result<std::string> SendMessage(int64_t user, std::string_view name, const json& body);
  Result<std::string> UploadMessageFile(int64_t user, std::string_view to, std::string_view bytes);
  // The sealed bytes of a message file, for its sender and its recipient
  // only; none for anyone else.
  Result<std::optional<std::string>> MessageFile(int64_t user, int64_t id);

  // Signing devices. The fingerprint of a device is always derived here from
  // its key; the devices of other users leave out the revoked ones.
  Result<std::string> RegisterDevice(int64_t user, const json& body);
  Result<std::string> Devices(int64_t user);
  Result<std::string> UserDevices(std::string_view name);
  Result<std::string> RevokeDevice(int64_t user, std::string_view fp);

  // Posts waiting for their time ("at" of a published body).
  Result<std::string> Scheduled(int64_t user);
  Result<std::string> CancelScheduled(int64_t user, int64_t id);
  // Publishes the posts whose time has come; gives how many were published.
  Result<int> PublishDue();

  // Drafts, sealed by the client for each of the account's devices; the
  // list comes with every device of the account, revoked ones included.
  Result<std::string> Drafts(int64_t user);
  // A new draft, or new boxes for the caller's draft "id".
  Result<std::string> SaveDraft(int64_t user, const json& body);
  Result<std::string> DeleteDraft(int64_t user, int64_t id);

 private:
  Store(Options options, std::unique_ptr<Db> db);
  Result<std::string> schedule(int64_t user, const json& body, int64_t at);

  // Where an imported medium comes from (the GIF provider).
  struct VideoSource {
    std::string name, url;
  };
  // MP4, WebM, MOV and animated GIF uploads.
  Result<std::string> uploadVideo(int64_t user, std::string_view bytes, std::string_view alt,
                                  std::string_view extension, bool gif, const VideoSource& source);

  Options options_;
  Limits limits_;
  std::unique_ptr<Db> db_;
  std::function<int64_t()> clock_;
};

}  // namespace quoll::server::store
