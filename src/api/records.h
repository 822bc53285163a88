// The records exchanged with the server, with their JSON forms.
//
// Decoding is lenient about what is missing and strict about what is wrong:
// an absent key or null gives the zero value (or "no value" for the optional
// fields), unknown keys are ignored, and a value of the wrong type (a string
// where an integer belongs, a fraction or an out-of-range number for an
// integer) makes from_json throw. Decode() wraps that into a plain false, so
// nothing throws across the module boundary.
//
// Encoding writes every key; optional fields without a value are written as
// null, except the request-body keys that are left out when empty (NewPost).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quoll::api {

using nlohmann::json;

// An optional value kept on the heap, for records that contain themselves
// (a post quoting a post). Reads like std::optional.
template <class T>
class Indirect {
 public:
  Indirect() = default;
  Indirect(std::nullopt_t) {}
  Indirect(T v) : p_(std::make_unique<T>(std::move(v))) {}
  Indirect(const Indirect& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Indirect(Indirect&&) noexcept = default;
  Indirect& operator=(const Indirect& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Indirect& operator=(Indirect&&) noexcept = default;

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T& value() { return *p_; }
  const T& value() const { return *p_; }
  T& emplace() {
    p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }

  friend bool operator==(const Indirect& a, const Indirect& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

// ---- Media ----

struct MediaSource {
  std::string Name;
  std::string URL;
  bool operator==(const MediaSource&) const = default;
};

// File addresses: absolute URLs or paths relative to the server's base address.
struct MediaFiles {
  std::string Original, W640, W320, Poster, Frames, Index, FramesHD, IndexHD, Audio;
  bool operator==(const MediaFiles&) const = default;
};

struct Media {
  int64_t ID = 0;
  std::string Kind;  // "image" or "video"
  int64_t Width = 0, Height = 0;
  std::string Alt;
  double Duration = 0;  // seconds
  int64_t FPS = 0;
  int64_t Frames = 0;
  int64_t FrameWidth = 0, FrameHeight = 0;
  bool Audio = false;
  bool Expired = false;
  bool GIF = false;
  std::optional<MediaSource> Source;
  bool HD = false;
  std::string SHA256;
  MediaFiles Files;
  bool operator==(const Media&) const = default;
};

// ---- Users ----

struct UserCounts {
  int64_t Followers = 0, Following = 0, Posts = 0;
  bool operator==(const UserCounts&) const = default;
};

struct UserLink {
  std::string URL;
  std::optional<int64_t> Verified;  // time
  bool operator==(const UserLink&) const = default;
};

struct UserViewer {
  bool Following = false, FollowedBy = false;
  bool operator==(const UserViewer&) const = default;
};

struct BoostQuota {
  int64_t MonthlyLeft = 0, Credits = 0;
  std::string Price;
  int64_t Hours = 0;
  bool operator==(const BoostQuota&) const = default;
};

struct User {
  int64_t ID = 0;
  std::string Username, Name, Bio;
  int64_t Created = 0;
  UserCounts Counts;
  std::optional<api::Media> Avatar, Banner;
  bool Premium = false;
  std::string Accent;
  std::optional<int64_t> Pinned;
  std::optional<int64_t> PremiumUntil;
  std::string Status;
  std::optional<int64_t> StatusUntil;
  std::optional<UserLink> Link;
  std::optional<BoostQuota> Boosts;
  std::string KeyFP, Key;
  std::optional<UserViewer> Viewer;
  bool operator==(const User&) const = default;
};

struct Session {
  std::string Token;
  api::User User;
  bool operator==(const Session&) const = default;
};

struct MeUnread {
  int64_t Notifications = 0, Messages = 0;
  bool operator==(const MeUnread&) const = default;
};

struct MeLimits {
  int64_t PostLength = 0, VideoDuration = 0;
  std::optional<int64_t> MediaTTL;
  int64_t EditWindow = 0;
  bool operator==(const MeLimits&) const = default;
};

struct Me {
  api::User User;
  MeUnread Unread;
  MeLimits Limits;
  bool operator==(const Me&) const = default;
};

struct UsersPage {
  std::vector<api::User> Users;
  std::optional<int64_t> Next;
  bool operator==(const UsersPage&) const = default;
};

struct KeyUser {
  int64_t ID = 0;
  std::string Username;
  bool operator==(const KeyUser&) const = default;
};

struct KeyInfo {
  KeyUser User;
  std::string Key, KeyFP;
  bool CanWrite = false;
  bool operator==(const KeyInfo&) const = default;
};

// ---- Posts ----

struct PollOption {
  std::string Label;
  int64_t Votes = 0;
  bool operator==(const PollOption&) const = default;
};

struct Poll {
  std::vector<PollOption> Options;
  int64_t Total = 0;
  int64_t Ends = 0;
  bool Closed = false;
  std::optional<int64_t> Voted;  // the viewer's choice, from 0
  bool operator==(const Poll&) const = default;
};

struct ReplyRef {
  int64_t ID = 0;
  std::string Author;  // user name
  bool operator==(const ReplyRef&) const = default;
};

struct PostCounts {
  int64_t Likes = 0, Reposts = 0, Replies = 0, Quotes = 0, Views = 0;
  bool operator==(const PostCounts&) const = default;
};

struct PostViewer {
  bool Liked = false, Reposted = false, Mine = false;
  bool operator==(const PostViewer&) const = default;
};

struct PostSignature {
  std::string Device;  // device fingerprint
  std::string Sig;     // base64
  int64_t SignedAt = 0;
  bool operator==(const PostSignature&) const = default;
};

struct RepostInfo {
  int64_t ID = 0;
  api::User By;
  int64_t Created = 0;
  bool operator==(const RepostInfo&) const = default;
};

struct Post {
  int64_t ID = 0;
  api::User Author;
  std::string Text;
  int64_t Created = 0;
  std::vector<std::string> Tags, Mentions;
  std::vector<api::Media> Media;
  std::optional<ReplyRef> ReplyTo;
  std::optional<int64_t> Root;
  Indirect<api::Post> Quote;
  PostCounts Counts;
  std::optional<PostViewer> Viewer;
  bool Removed = false;
  std::optional<int64_t> Edited;
  std::optional<PostSignature> Signature;
  std::optional<api::Poll> Poll;
  std::optional<int64_t> Expires;
  bool Nested = false;
  std::string Reason;
  std::string URL;
  std::optional<RepostInfo> Repost;
  bool operator==(const Post&) const = default;
};

struct PostsPage {
  std::optional<api::Post> Pinned;
  std::vector<api::Post> Posts;
  std::optional<int64_t> Next;
  bool End = false;
  std::string Mode;
  bool operator==(const PostsPage&) const = default;
};

struct Thread {
  std::vector<api::Post> Ancestors;
  api::Post Post;
  std::vector<api::Post> Replies;
  bool operator==(const Thread&) const = default;
};

struct SearchResult {
  std::string Query;
  std::vector<api::User> Users;
  std::vector<api::Post> Posts;
  std::optional<int64_t> Next;
  bool operator==(const SearchResult&) const = default;
};

struct Trend {
  std::string Tag;  // without "#"
  int64_t Posts = 0;
  std::optional<int64_t> Authors;
  bool operator==(const Trend&) const = default;
};

// ---- Publishing ----

struct PollInput {
  std::vector<std::string> Options;
  int64_t Hours = 0;
  bool operator==(const PollInput&) const = default;
};

// Request body of publishing and editing. Every key but "text" is left out
// when empty (an optional field: when it has no value).
struct NewPost {
  std::string Text;
  std::vector<int64_t> Media;
  std::optional<int64_t> ReplyTo;
  std::optional<int64_t> QuoteOf;
  std::string Device;
  std::string Signature;
  int64_t SignedAt = 0;
  std::optional<PollInput> Poll;
  int64_t At = 0;
  bool operator==(const NewPost&) const = default;
};

struct ScheduledRef {
  int64_t ID = 0;
  int64_t At = 0;
  bool operator==(const ScheduledRef&) const = default;
};

struct Created {
  std::optional<api::Post> Post;
  std::string Signature;  // the server's verdict; "invalid" means refused
  std::optional<ScheduledRef> Scheduled;
  bool operator==(const Created&) const = default;
};

struct ScheduledPost {
  int64_t ID = 0;
  int64_t At = 0;
  std::string Text;
  int64_t Media = 0;  // number of media
  std::optional<int64_t> ReplyTo;
  std::string Error;
  bool operator==(const ScheduledPost&) const = default;
};

struct Event {
  int64_t Post = 0;
  std::string Kind;  // "view", "open", "play" or "hide"
  bool operator==(const Event&) const = default;
};

// ---- Notifications ----

struct Notification {
  int64_t ID = 0;
  std::string Kind;  // "like", "repost", "reply", "quote", "mention", "follow"
  api::User Actor;
  std::optional<api::Post> Post;
  bool Read = false;
  int64_t Created = 0;
  bool operator==(const Notification&) const = default;
};

struct NotificationsPage {
  std::vector<Notification> Notifications;
  int64_t Unread = 0;
  std::optional<int64_t> Next;
  bool operator==(const NotificationsPage&) const = default;
};

// ---- Messages ----

struct Message {
  int64_t ID = 0;
  int64_t Sender = 0, Recipient = 0;  // user ids
  std::string Box, Nonce;             // base64
  std::string SenderFP, RecipientFP;
  int64_t Created = 0;
  bool operator==(const Message&) const = default;
};

struct Sealed {
  std::string Box, Nonce, SenderFP, RecipientFP;
  bool operator==(const Sealed&) const = default;
};

struct Conversation {
  api::User With;
  int64_t Unread = 0;
  std::optional<Message> Last;
  int64_t Updated = 0;
  bool operator==(const Conversation&) const = default;
};

struct History {
  api::User With;
  std::vector<Message> Messages;
  bool CanWrite = false;
  std::optional<int64_t> Next;
  bool operator==(const History&) const = default;
};

// ---- Devices and drafts ----

struct Device {
  std::string FP;    // fingerprint
  std::string Sign;  // base64 Ed25519 public key
  std::string Box;   // base64 X25519 public key
  std::string Name;
  int64_t Created = 0;
  int64_t Seen = 0;
  std::optional<int64_t> Revoked;
  bool operator==(const Device&) const = default;
};

struct DraftBox {
  std::string Box, Nonce;  // base64
  std::string From;        // fingerprint of the sealing device
  bool operator==(const DraftBox&) const = default;
};

struct Draft {
  int64_t ID = 0;
  std::map<std::string, DraftBox> Boxes;  // by device fingerprint
  int64_t Created = 0, Updated = 0;
  bool operator==(const Draft&) const = default;
};

// ---- Promotion and statistics ----

struct Boost {
  int64_t ID = 0;
  int64_t Post = 0;
  std::string Kind;
  int64_t Starts = 0, Ends = 0;
  bool Active = false;
  int64_t Impressions = 0;
  std::map<std::string, int64_t> Gained;
  std::string Text;
  bool operator==(const Boost&) const = default;
};

struct StatsTotals {
  int64_t Posts = 0, Views = 0, Likes = 0, Reposts = 0, Replies = 0, Quotes = 0,
          NewFollowers = 0, Followers = 0;
  bool operator==(const StatsTotals&) const = default;
};

struct StatsDay {
  std::string Day;
  int64_t Views = 0;
  bool operator==(const StatsDay&) const = default;
};

struct Stats {
  int64_t Days = 0;
  StatsTotals Totals;
  std::optional<double> EngagementRate;
  std::vector<StatsDay> Daily;
  std::vector<api::Post> Top;
  bool operator==(const Stats&) const = default;
};

// ---- GIFs and the server ----

struct GIF {
  std::string ID;
  std::string Title;
  std::string Preview, GIF, MP4;  // addresses
  int64_t Width = 0, Height = 0;
  bool operator==(const ::quoll::api::GIF&) const = default;
};

struct InfoClient {
  std::string Min, Latest, Download;
  bool operator==(const InfoClient&) const = default;
};

struct InfoLimits {
  int64_t PostLength = 0, PostMedia = 0, MediaSize = 0, VideoDuration = 0;
  bool operator==(const InfoLimits&) const = default;
};

struct Info {
  std::string Name, Version;
  InfoClient Client;
  InfoLimits Limits;
  bool operator==(const Info&) const = default;
};

// ---- Answer wrappers with more than one key ----

struct PostChange {  // "changed", "post"
  bool Changed = false;
  api::Post Post;
  bool operator==(const PostChange&) const = default;
};

struct UserChange {  // "changed", "user"
  bool Changed = false;
  api::User User;
  bool operator==(const UserChange&) const = default;
};

struct DraftList {  // "drafts", "devices"
  std::vector<Draft> Drafts;
  std::vector<Device> Devices;
  bool operator==(const DraftList&) const = default;
};

struct BoostResult {  // "boost", "quota"
  api::Boost Boost;
  BoostQuota Quota;
  bool operator==(const BoostResult&) const = default;
};

struct BoostList {  // "boosts", "quota"
  std::vector<api::Boost> Boosts;
  BoostQuota Quota;
  bool operator==(const BoostList&) const = default;
};

struct Inbox {  // "conversations", "unread"
  std::vector<Conversation> Conversations;
  int64_t Unread = 0;
  bool operator==(const Inbox&) const = default;
};

// ---- JSON ----

// Every record, for declarations that repeat for each of them.
#define QUOLL_API_RECORDS(X) X(MediaSource) X(MediaFiles) X(Media) X(UserCounts) X(UserLink) \
  X(UserViewer) X(BoostQuota) X(User) X(Session) X(MeUnread) X(MeLimits) X(Me) X(UsersPage) \
  X(KeyUser) X(KeyInfo) X(PollOption) X(Poll) X(ReplyRef) X(PostCounts) X(PostViewer) \
  X(PostSignature) X(RepostInfo) X(Post) X(PostsPage) X(Thread) X(SearchResult) X(Trend) \
  X(PollInput) X(NewPost) X(ScheduledRef) X(Created) X(ScheduledPost) X(Event) X(Notification) \
  X(NotificationsPage) X(Message) X(Sealed) X(Conversation) X(History) X(Device) X(DraftBox) \
  X(Draft) X(Boost) X(StatsTotals) X(StatsDay) X(Stats) X(GIF) X(InfoClient) X(InfoLimits) X(Info) \
  X(PostChange) X(UserChange) X(DraftList) X(BoostResult) X(BoostList) X(Inbox)

#define QUOLL_API_JSON(T)            \
  void to_json(json& j, const T& v); \
  void from_json(const json& j, T& v);
QUOLL_API_RECORDS(QUOLL_API_JSON)
#undef QUOLL_API_JSON

// Decodes a JSON value into a record (or a list of records) without
// throwing: false when the value has the wrong shape; out is then unspecified.
template <class T>
bool Decode(const json& j, T& out) noexcept {
  try {
    out = j.get<T>();
    return true;
  } catch (...) {
    return false;
  }
}

// Decodes JSON text into a record as Decode(json::parse(text), out) would,
// without building the JSON tree first (the client reads answers this way).
template <class T>
bool DecodeText(std::string_view text, T& out) noexcept;

// Compact JSON text of a record; invalid UTF-8 in texts becomes U+FFFD.
template <class T>
std::string Encode(const T& v) {
  return json(v).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace quoll::api
