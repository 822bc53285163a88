// The JSON keys of every record, in one list per record that serves reading
// and writing alike (internal to the api module).
#pragma once

#include "api/json_io.h"
#include "api/records.h"

namespace quoll::api::io {

// Posts quote posts. Real answers stop after one or two levels (a deeper
// quote is only flagged "nested"), so a long chain is a hostile answer: it is
// refused before it can exhaust the stack.
inline constexpr int kMaxPostDepth = 32;

// Each overload calls f once per member with its JSON key and a reference to the member. A reader
// fills the member from that key and a writer emits it, so a member added here is both read and
// written under the same key.
template <class IO> void fields(IO& f, MediaSource& r) {
  f("name", r.Name);
  f("url", r.URL);
}
template <class IO> void fields(IO& f, MediaFiles& r) {
  f("original", r.Original);
  f("w640", r.W640);
  f("w320", r.W320);
  f("poster", r.Poster);
  f("frames", r.Frames);
  f("index", r.Index);
  f("frames_hd", r.FramesHD);
  f("index_hd", r.IndexHD);
  f("audio", r.Audio);
}
// The nested "source" and "files" values go through their own overloads above, so a key added
// there reaches Media without changes here.
template <class IO> void fields(IO& f, Media& r) {
  f("id", r.ID);
  f("kind", r.Kind);
  f("width", r.Width);
  f("height", r.Height);
  f("alt", r.Alt);
  f("duration", r.Duration);
  f("fps", r.FPS);
  f("frames", r.Frames);
  f("frame_width", r.FrameWidth);
  f("frame_height", r.FrameHeight);
  f("audio", r.Audio);
  f("expired", r.Expired);
  f("gif", r.GIF);
  f("source", r.Source);
  f("hd", r.HD);
  f("sha256", r.SHA256);
  f("files", r.Files);
}
template <class IO> void fields(IO& f, UserCounts& r) {
  f("followers", r.Followers);
  f("following", r.Following);
  f("posts", r.Posts);
}
template <class IO> void fields(IO& f, UserLink& r) {
  f("url", r.URL);
  f("verified", r.Verified);
}
template <class IO> void fields(IO& f, UserViewer& r) {
  f("following", r.Following);
  f("followed_by", r.FollowedBy);
}
template <class IO> void fields(IO& f, BoostQuota& r) {
  f("monthly_left", r.MonthlyLeft);
  f("credits", r.Credits);
  f("price", r.Price);
  f("hours", r.Hours);
}
// Keys are snake_case while members are capitalised ("premium_until" maps to PremiumUntil), so a
// renamed member leaves the wire name unchanged. Nested "counts", "link" and "viewer" use the
// overloads above.
template <class IO> void fields(IO& f, User& r) {
  f("id", r.ID);
  f("username", r.Username);
  f("name", r.Name);
  f("bio", r.Bio);
  f("created", r.Created);
  f("counts", r.Counts);
  f("avatar", r.Avatar);
  f("banner", r.Banner);
  f("premium", r.Premium);
  f("accent", r.Accent);
  f("pinned", r.Pinned);
  f("premium_until", r.PremiumUntil);
  f("status", r.Status);
  f("status_until", r.StatusUntil);
  f("link", r.Link);
  f("boosts", r.Boosts);
  f("key_fp", r.KeyFP);
  f("key", r.Key);
  f("viewer", r.Viewer);
}
// Register and Login decode their answers into this record: the token together with the user it
// belongs to.
template <class IO> void fields(IO& f, Session& r) {
  f("token", r.Token);
  f("user", r.User);
}
template <class IO> void fields(IO& f, MeUnread& r) {
  f("notifications", r.Notifications);
  f("messages", r.Messages);
}
template <class IO> void fields(IO& f, MeLimits& r) {
  f("post_length", r.PostLength);
  f("video_duration", r.VideoDuration);
  f("media_ttl", r.MediaTTL);
  f("edit_window", r.EditWindow);
}
// Client::Me decodes the whole answer into this record. It has no wrapper key.
template <class IO> void fields(IO& f, Me& r) {
  f("user", r.User);
  f("unread", r.Unread);
  f("limits", r.Limits);
}
template <class IO> void fields(IO& f, UsersPage& r) {
  f("users", r.Users);
  f("next", r.Next);
}
template <class IO> void fields(IO& f, KeyUser& r) {
  f("id", r.ID);
  f("username", r.Username);
}
template <class IO> void fields(IO& f, KeyInfo& r) {
  f("user", r.User);
  f("key", r.Key);
  f("key_fp", r.KeyFP);
  f("can_write", r.CanWrite);
}
template <class IO> void fields(IO& f, PollOption& r) {
  f("label", r.Label);
  f("votes", r.Votes);
}
template <class IO> void fields(IO& f, Poll& r) {
  f("options", r.Options);
  f("total", r.Total);
  f("ends", r.Ends);
  f("closed", r.Closed);
  f("voted", r.Voted);
}
template <class IO> void fields(IO& f, ReplyRef& r) {
  f("id", r.ID);
  f("author", r.Author);
}
template <class IO> void fields(IO& f, PostCounts& r) {
  f("likes", r.Likes);
  f("reposts", r.Reposts);
  f("replies", r.Replies);
  f("quotes", r.Quotes);
  f("views", r.Views);
}
template <class IO> void fields(IO& f, PostViewer& r) {
  f("liked", r.Liked);
  f("reposted", r.Reposted);
  f("mine", r.Mine);
}
template <class IO> void fields(IO& f, PostSignature& r) {
  f("device", r.Device);
  f("sig", r.Sig);
  f("signed_at", r.SignedAt);
}
template <class IO> void fields(IO& f, RepostInfo& r) {
  f("id", r.ID);
  f("by", r.By);
  f("created", r.Created);
}
// "quote" can hold another post, so reading a post may re-enter this overload once per level of
// quoting.
template <class IO> void fields(IO& f, Post& r) {
  f("id", r.ID);
  f("author", r.Author);
  f("text", r.Text);
  f("created", r.Created);
  f("tags", r.Tags);
  f("mentions", r.Mentions);
  f("media", r.Media);
  f("reply_to", r.ReplyTo);
  f("root", r.Root);
  f("quote", r.Quote);
  f("counts", r.Counts);
  f("viewer", r.Viewer);
  f("removed", r.Removed);
  f("edited", r.Edited);
  f("signature", r.Signature);
  f("poll", r.Poll);
  f("expires", r.Expires);
  f("nested", r.Nested);
  f("reason", r.Reason);
  f("url", r.URL);
  f("repost", r.Repost);
}
// Feed, Tag, UserPosts and UserLikes all decode their whole answer into this record.
template <class IO> void fields(IO& f, PostsPage& r) {
  f("pinned", r.Pinned);
  f("posts", r.Posts);
  f("next", r.Next);
  f("end", r.End);
  f("mode", r.Mode);
}
template <class IO> void fields(IO& f, Thread& r) {
  f("ancestors", r.Ancestors);
  f("post", r.Post);
  f("replies", r.Replies);
}
template <class IO> void fields(IO& f, SearchResult& r) {
  f("query", r.Query);
  f("users", r.Users);
  f("posts", r.Posts);
  f("next", r.Next);
}
template <class IO> void fields(IO& f, Trend& r) {
  f("tag", r.Tag);
  f("posts", r.Posts);
  f("authors", r.Authors);
}
template <class IO> void fields(IO& f, PollInput& r) {
  f("options", r.Options);
  f("hours", r.Hours);
}
// Publish and EditPost build their request bodies from this list. Only "text" goes through the
// plain call. Every other key goes through omitEmpty.
template <class IO> void fields(IO& f, NewPost& r) {
  f("text", r.Text);
  f.omitEmpty("media", r.Media);
  f.omitEmpty("reply_to", r.ReplyTo);
  f.omitEmpty("quote_of", r.QuoteOf);
  f.omitEmpty("device", r.Device);
  f.omitEmpty("signature", r.Signature);
  f.omitEmpty("signed_at", r.SignedAt);
  f.omitEmpty("poll", r.Poll);
  f.omitEmpty("at", r.At);
}
template <class IO> void fields(IO& f, ScheduledRef& r) {
  f("id", r.ID);
  f("at", r.At);
}
// Publish's answer: the new post, its signature and scheduling details, all read from the top
// level of the answer.
template <class IO> void fields(IO& f, Created& r) {
  f("post", r.Post);
  f("signature", r.Signature);
  f("scheduled", r.Scheduled);
}
template <class IO> void fields(IO& f, ScheduledPost& r) {
  f("id", r.ID);
  f("at", r.At);
  f("text", r.Text);
  f("media", r.Media);
  f("reply_to", r.ReplyTo);
  f("error", r.Error);
}
// Events writes a list of these under "events", so this list sets the keys sent.
template <class IO> void fields(IO& f, Event& r) {
  f("post", r.Post);
  f("kind", r.Kind);
}
template <class IO> void fields(IO& f, Notification& r) {
  f("id", r.ID);
  f("kind", r.Kind);
  f("actor", r.Actor);
  f("post", r.Post);
  f("read", r.Read);
  f("created", r.Created);
}
template <class IO> void fields(IO& f, NotificationsPage& r) {
  f("notifications", r.Notifications);
  f("unread", r.Unread);
  f("next", r.Next);
}
// A received message repeats the four keys of Sealed below and adds ids, parties and time.
template <class IO> void fields(IO& f, Message& r) {
  f("id", r.ID);
  f("sender", r.Sender);
  f("recipient", r.Recipient);
  f("box", r.Box);
  f("nonce", r.Nonce);
  f("sender_fp", r.SenderFP);
  f("recipient_fp", r.RecipientFP);
  f("created", r.Created);
}
// SendMessage writes this record as its whole body. Its keys must match Message's so a sent
// message reads back the same way.
template <class IO> void fields(IO& f, Sealed& r) {
  f("box", r.Box);
  f("nonce", r.Nonce);
  f("sender_fp", r.SenderFP);
  f("recipient_fp", r.RecipientFP);
}
template <class IO> void fields(IO& f, Conversation& r) {
  f("with", r.With);
  f("unread", r.Unread);
  f("last", r.Last);
  f("updated", r.Updated);
}
template <class IO> void fields(IO& f, History& r) {
  f("with", r.With);
  f("messages", r.Messages);
  f("can_write", r.CanWrite);
  f("next", r.Next);
}
template <class IO> void fields(IO& f, Device& r) {
  f("fp", r.FP);
  f("sign", r.Sign);
  f("box", r.Box);
  f("name", r.Name);
  f("created", r.Created);
  f("seen", r.Seen);
  f("revoked", r.Revoked);
}
// SaveDraft writes a map of these under "boxes". Draft below reads the same map back.
template <class IO> void fields(IO& f, DraftBox& r) {
  f("box", r.Box);
  f("nonce", r.Nonce);
  f("from", r.From);
}
template <class IO> void fields(IO& f, Draft& r) {
  f("id", r.ID);
  f("boxes", r.Boxes);
  f("created", r.Created);
  f("updated", r.Updated);
}
template <class IO> void fields(IO& f, Boost& r) {
  f("id", r.ID);
  f("post", r.Post);
  f("kind", r.Kind);
  f("starts", r.Starts);
  f("ends", r.Ends);
  f("active", r.Active);
  f("impressions", r.Impressions);
  f("gained", r.Gained);
  f("text", r.Text);
}
template <class IO> void fields(IO& f, StatsTotals& r) {
  f("posts", r.Posts);
  f("views", r.Views);
  f("likes", r.Likes);
  f("reposts", r.Reposts);
  f("replies", r.Replies);
  f("quotes", r.Quotes);
  f("new_followers", r.NewFollowers);
  f("followers", r.Followers);
}
template <class IO> void fields(IO& f, StatsDay& r) {
  f("day", r.Day);
  f("views", r.Views);
}
// "daily" is a list read through StatsDay, and "totals" through StatsTotals.
template <class IO> void fields(IO& f, Stats& r) {
  f("days", r.Days);
  f("totals", r.Totals);
  f("engagement_rate", r.EngagementRate);
  f("daily", r.Daily);
  f("top", r.Top);
}
template <class IO> void fields(IO& f, GIF& r) {
  f("id", r.ID);
  f("title", r.Title);
  f("preview", r.Preview);
  f("gif", r.GIF);
  f("mp4", r.MP4);
  f("width", r.Width);
  f("height", r.Height);
}
template <class IO> void fields(IO& f, InfoClient& r) {
  f("min", r.Min);
  f("latest", r.Latest);
  f("download", r.Download);
}
template <class IO> void fields(IO& f, InfoLimits& r) {
  f("post_length", r.PostLength);
  f("post_media", r.PostMedia);
  f("media_size", r.MediaSize);
  f("video_duration", r.VideoDuration);
}
// Client::Info reads the root answer into this record. "client" and "limits" go through the two
// overloads above it.
template <class IO> void fields(IO& f, Info& r) {
  f("name", r.Name);
  f("version", r.Version);
  f("client", r.Client);
  f("limits", r.Limits);
}
// Toggle and Follow decode their whole answers into these change records.
template <class IO> void fields(IO& f, PostChange& r) {
  f("changed", r.Changed);
  f("post", r.Post);
}
template <class IO> void fields(IO& f, UserChange& r) {
  f("changed", r.Changed);
  f("user", r.User);
}
// Drafts decodes its whole answer into this record.
template <class IO> void fields(IO& f, DraftList& r) {
  f("drafts", r.Drafts);
  f("devices", r.Devices);
}
template <class IO> void fields(IO& f, BoostResult& r) {
  f("boost", r.Boost);
  f("quota", r.Quota);
}
template <class IO> void fields(IO& f, BoostList& r) {
  f("boosts", r.Boosts);
  f("quota", r.Quota);
}
template <class IO> void fields(IO& f, Inbox& r) {
  f("conversations", r.Conversations);
  f("unread", r.Unread);
}

// Answer wrappers that carry only an id ("draft", "file").
struct IDRef {
  // Stays 0 when the wrapper or its "id" is absent.
  int64_t ID = 0;
};
// The same single-key list serves both the Reader below and any writer.
template <class IO> void fields(IO& f, IDRef& r) { f("id", r.ID); }
// The conversion hook that nlohmann json finds by argument-dependent lookup when a value is
// converted to IDRef.
inline void from_json(const json& j, IDRef& r) {
  // Resets first, so a null value leaves ID at 0 rather than a value left from earlier use.
  r = IDRef{};
  if (j.is_null()) return;
  // A bare value such as "draft": 5 throws BadValue. take catches it and reports an unexpected
  // answer.
  if (!j.is_object()) throw BadValue();
  Reader reader{j};
  fields(reader, r);
}

}  // namespace quoll::api::io
