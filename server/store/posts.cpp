// Publishing, editing and deleting posts, and the actions on them.
#include <algorithm>

#include "store/internal.h"
#include "store/promotion.h"
#include "store/posting.h"
#include "store/text.h"

namespace quoll::server::store {
namespace {

// Events refuses batches larger than this before opening a transaction.
constexpr size_t kMaxEvents = 500;
// Thread walks at most this many parents up from a post.
constexpr size_t kMaxAncestors = 100;
// Thread lists at most this many direct replies.
constexpr int kMaxReplies = 200;

std::string listJson(const std::vector<std::string>& list) {
  // The error_handler_t::replace argument makes dump substitute invalid UTF-8 instead of throwing.
  return json(list).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Indexes the post's text and tags for search and hashtag pages.
void index(Conn& c, int64_t id, int64_t author, int64_t created, const std::string& text,
           const std::vector<std::string>& tags) {
  // Old tag rows and the old full-text row are deleted first, so Edit can call this again on the
  // same post.
  c.Prepare("DELETE FROM tags WHERE post = ?1").Bind(1, id).Run();
  for (const auto& tag : tags)
    c.Prepare("INSERT OR IGNORE INTO tags (key, post, author, created) VALUES (?1, ?2, ?3, ?4)")
        .Bind(1, TagKey(tag))
        .Bind(2, id)
        .Bind(3, author)
        .Bind(4, created)
        .Run();
  c.Prepare("DELETE FROM posts_fts WHERE rowid = ?1").Bind(1, id).Run();
  c.Prepare("INSERT INTO posts_fts (rowid, text) VALUES (?1, ?2)").Bind(1, id).Bind(2, text).Run();
}

// Notifies the users a text mentions, other than those in `skip`.
void notifyMentions(Conn& c, const std::vector<std::string>& mentions, const std::vector<int64_t>& skip,
                    int64_t actor, int64_t post, int64_t now) {
  for (const auto& name : mentions) {
    auto id = FindUser(c, name);
    // Names that match no user are skipped without error, and so are ids in `skip`, which holds
    // the author and anyone already notified for this post.
    if (id && std::find(skip.begin(), skip.end(), *id) == skip.end())
      Notify(c, *id, "mention", actor, post, now);
  }
}

struct PollInput {
  std::vector<std::string> options;
  int64_t hours = 0;
};

Result<std::optional<PollInput>> pollField(const json& body) {
  auto it = body.find("poll");
  // An absent or null "poll" means no poll, not an error.
  if (it == body.end() || it->is_null()) return std::optional<PollInput>();
  if (!it->is_object()) return Invalid("\"poll\" must be an object");
  PollInput poll;
  auto options = it->find("options");
  // Example: with a limit of 4, two to four options pass, and one option or five fail with the
  // same message.
  if (options == it->end() || !options->is_array() || options->size() < 2 ||
      options->size() > static_cast<size_t>(kMaxPollOptions))
    return Invalid("a poll has 2 to " + std::to_string(kMaxPollOptions) + " options");
  for (const auto& o : *options) {
    if (!o.is_string()) return Invalid("poll options are texts");
    // Each label goes through LineField with a limit of 50, and an empty label is refused after
    // that.
    auto label = LineField(o.get<std::string>(), "a poll option", 50);
    if (!label) return label.error();
    if (label->empty()) return Invalid("a poll option is empty");
    poll.options.push_back(*label);
  }
  auto hours = IntField(*it, "hours", {1, 168});
  if (!hours) return hours.error();
  // IntField gives an empty value when "hours" is missing, which is refused too. The range is 1 to
  // 168, one hour to one week.
  if (!*hours) return Invalid("a poll lasts 1 to 168 hours");
  poll.hours = **hours;
  return std::optional<PollInput>(std::move(poll));
}

Result<std::vector<int64_t>> mediaField(Conn& c, const json& body, int64_t user, int64_t most) {
  std::vector<int64_t> ids;
  auto it = body.find("media");
  // An absent or null "media" gives an empty list.
  if (it == body.end() || it->is_null()) return ids;
  if (!it->is_array()) return Invalid("\"media\" must be a list of media ids");
  if (static_cast<int64_t>(it->size()) > most)
    return Invalid("too many media : at most " + std::to_string(most) + " per post");
  for (const auto& m : *it) {
    auto media_id = IntValue(m, "media", kIds);
    if (!media_id) return Invalid("\"media\" must be a list of media ids");
    int64_t id = *media_id;
    // A repeated id is refused. Otherwise ids keep the order given, which is also the order of the
    // hashes the signature covers.
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return Invalid("the same media twice");
    auto s = c.Prepare("SELECT owner FROM media WHERE id = ?1");
    s.Bind(1, id);
    if (!s.Step()) return NotFound("no media " + std::to_string(id));
    // Each medium must exist and belong to the poster. An unknown id and another user's id fail
    // differently.
    if (s.Int("owner") != user) return Forbidden("media " + std::to_string(id) + " is not yours");
    ids.push_back(id);
  }
  return ids;
}

Result<std::string> postText(const json& body, const Limits& limits) {
  auto text = TextField(body, "text");
  if (!text) return text.error();
  std::string clean = CleanText(text->value_or(""));
  // Length is measured in Runes of the cleaned text, so what is stripped by CleanText does not
  // count. An empty text passes here, and callers decide whether the post is empty.
  size_t n = Runes(clean);
  if (static_cast<int64_t>(n) > limits.post_length)
    return Refuse(422, "too_long",
                  "posts have at most " + std::to_string(limits.post_length) + " characters : this one has " +
                      std::to_string(n));
  return clean;
}

void bump(Conn& c, const char* sql, std::optional<int64_t> id) {
  // Runs the statement only when an id is present. Without a reply_to or quote_of nothing happens.
  if (id) c.Prepare(sql).Bind(1, *id).Run();
}

}  // namespace

Result<Published> PublishIn(Conn& c, int64_t user, const json& body, const Limits& limits, int64_t now) {
  // Every body field is parsed before the database is read, except media, whose ownership check
  // needs queries.
  auto text = postText(body, limits);
  if (!text) return text.error();
  auto reply_to = IntField(body, "reply_to", kIds);
  if (!reply_to) return reply_to.error();
  auto quote_of = IntField(body, "quote_of", kIds);
  if (!quote_of) return quote_of.error();
  auto poll = pollField(body);
  if (!poll) return poll.error();
  auto sig = SignatureField(body);
  if (!sig) return sig.error();
  auto media = mediaField(c, body, user, limits.post_media);
  if (!media) return media.error();
  // A quote alone is enough for a post, and so is a poll or a medium.
  if (text->empty() && media->empty() && !*poll && !*quote_of)
    return Invalid("an empty post : write something");

  std::optional<int64_t> root, parent_author, quoted_author;
  if (*reply_to) {
    // A reply or quote to a removed or unknown post fails with LivePost's error, before any write.
    auto author = LivePost(c, **reply_to);
    if (!author) return author.error();
    parent_author = *author;
    auto s = c.Prepare("SELECT root FROM posts WHERE id = ?1");
    s.Bind(1, **reply_to);
    s.Step();
    // The root of a thread is the parent's root, or the parent itself when it has none. Example:
    // 10 is top level, so a reply 11 gets root 10, and a reply 12 to 11 also gets 10.
    root = s.OptInt("root").value_or(**reply_to);
  }
  if (*quote_of) {
    auto author = LivePost(c, **quote_of);
    if (!author) return author.error();
    quoted_author = *author;
  }

  // The signature covers the post as it is stored: cleaned text and options.
  device::Fields fields{user, *reply_to, *quote_of, MediaHashes(c, *media), {}, sig->signed_at, *text};
  if (*poll) fields.Poll = (*poll)->options;
  std::string verdict = CheckSignature(c, *sig, fields, now);
  // The verdict is still returned to the caller, but the post is stored as unsigned.
  if (verdict != "valid") *sig = Signature{};  // a signature that does not verify is not kept

  // Tags and mentions come from the cleaned text.
  Extracted found = Extract(*text);
  json media_list = *media;
  c.Prepare(
       "INSERT INTO posts (author, text, created, reply_to, root, quote_of, tags, mentions, media, "
       "has_poll, sig_device, sig, signed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)")
      .Bind(1, user)
      .Bind(2, *text)
      .Bind(3, now)
      .Bind(4, *reply_to)
      .Bind(5, root)
      .Bind(6, *quote_of)
      .Bind(7, listJson(found.tags))
      .Bind(8, listJson(found.mentions))
      .Bind(9, media_list.dump())
      .Bind(10, *poll ? 1 : 0)
      .Bind(11, sig->device)
      .Bind(12, sig->sig)
      .Bind(13, sig->signed_at)
      .Run();
  int64_t id = c.LastId();
  index(c, id, user, now, *text, found.tags);
  // Every post gets an activity row, so it appears in the author's profile feed. The reply flag
  // lets UserPosts leave replies out.
  c.Prepare("INSERT INTO activity (actor, post, reply) VALUES (?1, ?2, ?3)")
      .Bind(1, user)
      .Bind(2, id)
      .Bind(3, *reply_to ? 1 : 0)
      .Run();
  // bump takes the user id as an optional that is always set, so the post count always rises.
  bump(c, "UPDATE users SET posts = posts + 1 WHERE id = ?1", user);
  bump(c, "UPDATE posts SET replies = replies + 1 WHERE id = ?1", *reply_to);
  bump(c, "UPDATE posts SET quotes = quotes + 1 WHERE id = ?1", *quote_of);
  if (*poll) {
    c.Prepare("INSERT INTO polls (post, ends) VALUES (?1, ?2)")
        .Bind(1, id)
        .Bind(2, now + (*poll)->hours * 3600)
        .Run();
    // Option labels are stored with their index from 0, and Vote refers to options by that index.
    for (size_t i = 0; i < (*poll)->options.size(); ++i)
      c.Prepare("INSERT INTO poll_options (post, idx, label) VALUES (?1, ?2, ?3)")
          .Bind(1, id)
          .Bind(2, static_cast<int64_t>(i))
          .Bind(3, (*poll)->options[i])
          .Run();
  }
  // The author and anyone already notified as the replied-to or quoted author get no second
  // notification for a mention.
  std::vector<int64_t> told{user};
  if (parent_author) {
    Notify(c, *parent_author, "reply", user, id, now);
    told.push_back(*parent_author);
  }
  if (quoted_author) {
    Notify(c, *quoted_author, "quote", user, id, now);
    told.push_back(*quoted_author);
  }
  notifyMentions(c, found.mentions, told, user, id, now);
  return Published{id, verdict};
}

Result<std::string> Store::Publish(int64_t user, const json& body) {
  auto at = IntField(body, "at", kTimes);
  if (!at) return at.error();
  int64_t now = Now();
  // An "at" in the future hands the whole body to schedule, and nothing is checked or written
  // here. A missing or past "at" publishes now.
  if (at->value_or(0) > now) return schedule(user, body, **at);
  return db_->Write([&](Conn& c) -> Result<std::string> {
    auto published = PublishIn(c, user, body, limits_, now);
    if (!published) return published.error();
    View v(c, user, now, options_.public_url);
    std::string out;
    Obj(out).Raw("post", v.Post(published->id)).Str("signature", published->signature).End();
    return out;
  });
}

Result<std::string> Store::Edit(int64_t user, int64_t id, const json& body) {
  // Only the text and the signature can change. The text is checked against the length limit
  // before the transaction.
  auto text = postText(body, limits_);
  if (!text) return text.error();
  auto sig = SignatureField(body);
  if (!sig) return sig.error();
  int64_t now = Now();
  return db_->Write([&](Conn& c) -> Result<std::string> {
    auto author = LivePost(c, id);
    if (!author) return author.error();
    if (*author != user) return Forbidden("you can only edit your own posts");
    std::vector<std::string> before;
    // What else the signature covers stays as it was published.
    device::Fields fields{user, {}, {}, {}, {}, sig->signed_at, *text};
    int64_t created = 0;
    {
      auto s = c.Prepare("SELECT created, mentions, media, has_poll, quote_of, reply_to FROM posts WHERE id = ?1");
      s.Bind(1, id);
      // LivePost has just found the row, so Step is not checked.
      s.Step();
      created = s.Int("created");
      // The window counts from creation, not from the last edit. The message converts edit_window
      // from seconds to minutes by whole division.
      if (now - created > limits_.edit_window)
        return Refuse(403, "too_late",
                      "posts can be edited for " + std::to_string(limits_.edit_window / 60) +
                          " minutes after publishing : this one is older");
      json old = json::parse(s.Text("mentions"), nullptr, false);
      if (old.is_array())
        for (const auto& m : old)
          if (m.is_string()) before.push_back(m.get<std::string>());
      // The empty check uses the stored attachments: an empty text is allowed only when the post
      // still has a medium, a poll or a quote.
      bool bare = s.Text("media") == "[]" && s.Int("has_poll") == 0 && s.Null("quote_of");
      if (text->empty() && bare) return Invalid("an empty post : write something");
      fields.QuoteOf = s.OptInt("quote_of");
      fields.ReplyTo = s.OptInt("reply_to");
      json media = json::parse(s.Text("media"), nullptr, false);
      // The statement is finished before MediaHashes runs its own queries on the connection.
      s.Done();
      std::vector<int64_t> ids;
      if (media.is_array())
        for (const auto& m : media)
          if (m.is_number_integer()) ids.push_back(m.get<int64_t>());
      fields.Media = MediaHashes(c, ids);
    }
    {
      // Poll options are read in index order, the same order they had when the post was signed at
      // publishing.
      auto o = c.Prepare("SELECT label FROM poll_options WHERE post = ?1 ORDER BY idx");
      o.Bind(1, id);
      while (o.Step()) fields.Poll.push_back(o.Text("label"));
    }
    std::string verdict = CheckSignature(c, *sig, fields, now);
    if (verdict != "valid") *sig = Signature{};
    Extracted found = Extract(*text);
    c.Prepare(
         "UPDATE posts SET text = ?2, tags = ?3, mentions = ?4, edited = ?5, sig_device = ?6, sig = ?7, "
         "signed_at = ?8 WHERE id = ?1")
        .Bind(1, id)
        .Bind(2, *text)
        .Bind(3, listJson(found.tags))
        .Bind(4, listJson(found.mentions))
        .Bind(5, now)
        .Bind(6, sig->device)
        .Bind(7, sig->sig)
        .Bind(8, sig->signed_at)
        .Run();
    // Reindexing passes the original created time, so tag rows keep the publishing time after an
    // edit.
    index(c, id, user, created, *text, found.tags);
    std::vector<std::string> added;
    for (const auto& m : found.mentions)
      if (std::find(before.begin(), before.end(), m) == before.end()) added.push_back(m);
    // Only mentions absent from the previous text are notified, so editing a post never repeats a
    // mention notification.
    notifyMentions(c, added, {user}, user, id, now);
    View v(c, user, now, options_.public_url);
    std::string out;
    Obj(out).Raw("post", v.Post(id)).Str("signature", verdict).End();
    return out;
  });
}

Result<std::string> Store::Delete(int64_t user, int64_t id) {
  return db_->Write([&](Conn& c) -> Result<std::string> {
    auto author = LivePost(c, id);
    if (!author) return author.error();
    if (*author != user) return Forbidden("you can only delete your own posts");
    std::optional<int64_t> reply_to, quote_of;
    {
      // The parent and the quoted post are read before the row is blanked, so their counters can
      // be decremented below.
      auto s = c.Prepare("SELECT reply_to, quote_of FROM posts WHERE id = ?1");
      s.Bind(1, id);
      s.Step();
      reply_to = s.OptInt("reply_to");
      quote_of = s.OptInt("quote_of");
    }
    // The row stays as a placeholder so that threads keep their shape; its
    // content, its place in feeds and its index entries go.
    c.Prepare(
         "UPDATE posts SET removed = 1, text = '', tags = '[]', mentions = '[]', media = '[]', "
         "has_poll = 0, sig_device = '', sig = '', signed_at = 0 WHERE id = ?1")
        .Bind(1, id)
        .Run();
    // Removing the activity rows takes the post out of feeds, including rows that were reposts of
    // it.
    c.Prepare("DELETE FROM activity WHERE post = ?1").Bind(1, id).Run();
    c.Prepare("DELETE FROM reposts WHERE post = ?1").Bind(1, id).Run();
    c.Prepare("DELETE FROM tags WHERE post = ?1").Bind(1, id).Run();
    c.Prepare("DELETE FROM posts_fts WHERE rowid = ?1").Bind(1, id).Run();
    // Any user who had pinned this post loses the pin.
    c.Prepare("UPDATE users SET pinned = NULL WHERE pinned = ?1").Bind(1, id).Run();
    bump(c, "UPDATE users SET posts = posts - 1 WHERE id = ?1", user);
    bump(c, "UPDATE posts SET replies = replies - 1 WHERE id = ?1", reply_to);
    bump(c, "UPDATE posts SET quotes = quotes - 1 WHERE id = ?1", quote_of);
    // An empty object is the whole reply; the post itself is not rendered.
    return std::string("{}");
  });
}

Result<std::string> Store::Toggle(int64_t user, int64_t id, std::string_view what, bool on) {
  // Any action other than "like" or "repost" is refused before the transaction.
  bool like = what == "like";
  if (!like && what != "repost") return NotFound("no such action");
  int64_t now = Now();
  return db_->Write([&](Conn& c) -> Result<std::string> {
    auto author = LivePost(c, id);
    if (!author) return author.error();
    const char* kind = like ? "like" : "repost";
    bool changed = false;
    if (on) {
      c.Prepare(like ? "INSERT OR IGNORE INTO likes (user, post, created) VALUES (?1, ?2, ?3)"
                     : "INSERT OR IGNORE INTO reposts (user, post, created) VALUES (?1, ?2, ?3)")
          .Bind(1, user)
          .Bind(2, id)
          .Bind(3, now)
          .Run();
      // An ignored duplicate leaves changed false. The counter, the activity row and the
      // notification then stay as they were.
      changed = c.Changes() > 0;
      if (changed) {
        // The id of the new repost row links its activity row, so undoing the repost can find that
        // row.
        int64_t row = c.LastId();
        bump(c, like ? "UPDATE posts SET likes = likes + 1 WHERE id = ?1"
                     : "UPDATE posts SET reposts = reposts + 1 WHERE id = ?1",
             id);
        // Only reposts enter the activity feed, where the reposting user is the actor.
        if (!like)
          c.Prepare("INSERT INTO activity (actor, post, repost) VALUES (?1, ?2, ?3)")
              .Bind(1, user)
              .Bind(2, id)
              .Bind(3, row)
              .Run();
        Notify(c, *author, kind, user, id, now);
      }
    } else {
      if (!like) {
        // The repost's id is read before the repost row is deleted, because afterwards its
        // activity row could no longer be found.
        auto s = c.Prepare("SELECT id FROM reposts WHERE user = ?1 AND post = ?2");
        s.Bind(1, user).Bind(2, id);
        if (s.Step()) {
          int64_t row = s.Int("id");
          // The select is finished before another statement runs on the connection.
          s.Done();
          c.Prepare("DELETE FROM activity WHERE repost = ?1").Bind(1, row).Run();
        }
      }
      c.Prepare(like ? "DELETE FROM likes WHERE user = ?1 AND post = ?2"
                     : "DELETE FROM reposts WHERE user = ?1 AND post = ?2")
          .Bind(1, user)
          .Bind(2, id)
          .Run();
      // Undoing something never done leaves changed false and the counters alone.
      changed = c.Changes() > 0;
      if (changed) {
        bump(c, like ? "UPDATE posts SET likes = likes - 1 WHERE id = ?1"
                     : "UPDATE posts SET reposts = reposts - 1 WHERE id = ?1",
             id);
        Unnotify(c, *author, kind, user, id);
      }
    }
    View v(c, user, now, options_.public_url);
    std::string out;
    Obj(out).Bool("changed", changed).Raw("post", v.Post(id)).End();
    return out;
  });
}

Result<std::string> Store::Vote(int64_t user, int64_t id, const json& body) {
  // "option" counts from 0 and its range is checked against kMaxPollOptions first. A missing
  // "option" is refused on the next line.
  auto option = IntField(body, "option", {0, kMaxPollOptions - 1});
  if (!option) return option.error();
  if (!*option) return Invalid("which option ? \"option\" counts from 0");
  int64_t now = Now();
  return db_->Write([&](Conn& c) -> Result<std::string> {
    auto author = LivePost(c, id);
    if (!author) return author.error();
    {
      auto s = c.Prepare(
          "SELECT ends, (SELECT COUNT(*) FROM poll_options WHERE post = ?1) AS options FROM polls WHERE post = ?1");
      s.Bind(1, id);
      if (!s.Step()) return NotFound("this post has no poll");
      // A poll closes exactly at its end time: a vote at that second is already too late.
      if (s.Int("ends") <= now) return Refuse(409, "closed", "this poll is closed");
      int64_t options = s.Int("options");
      // The option must exist in this poll, whose options may be fewer than kMaxPollOptions. The
      // message numbers options from 1 for the user.
      if (**option < 0 || **option >= options)
        return Invalid("no option " + std::to_string(**option + 1) + " : the poll has " + std::to_string(options));
    }
    c.Prepare("INSERT OR IGNORE INTO votes (post, user, option) VALUES (?1, ?2, ?3)")
        .Bind(1, id)
        .Bind(2, user)
        .Bind(3, **option)
        .Run();
    // An ignored insert means the user already has a vote on this poll. Since a vote is never
    // replaced, the tally is not touched.
    if (c.Changes() == 0) return Refuse(409, "already_voted", "you already voted in this poll");
    c.Prepare("UPDATE poll_options SET votes = votes + 1 WHERE post = ?1 AND idx = ?2")
        .Bind(1, id)
        .Bind(2, **option)
        .Run();
    View v(c, user, now, options_.public_url);
    return Wrap("post", v.Post(id));
  });
}

Result<std::string> Store::Post(int64_t viewer, int64_t id) {
  return db_->Read([&](Conn& c) -> Result<std::string> {
    View v(c, viewer, Now(), options_.public_url);
    // View renders "null" for a post that does not exist or that it does not show, and both become
    // NotFound.
    std::string p = v.Post(id);
    if (p == "null") return NotFound("no post " + std::to_string(id));
    return Wrap("post", p);
  });
}

Result<std::string> Store::Thread(int64_t viewer, int64_t id) {
  return db_->Read([&](Conn& c) -> Result<std::string> {
    View v(c, viewer, Now(), options_.public_url);
    std::string post = v.Post(id);
    if (post == "null") return NotFound("no post " + std::to_string(id));
    std::vector<int64_t> up;
    std::optional<int64_t> parent;
    {
      auto s = c.Prepare("SELECT reply_to FROM posts WHERE id = ?1");
      s.Bind(1, id);
      if (s.Step()) parent = s.OptInt("reply_to");
    }
    // Parents are collected upward until a post has no reply_to, or its row is not found, or 100
    // have been gathered.
    while (parent && up.size() < kMaxAncestors) {
      up.push_back(*parent);
      auto s = c.Prepare("SELECT reply_to FROM posts WHERE id = ?1");
      s.Bind(1, *parent);
      parent = s.Step() ? s.OptInt("reply_to") : std::nullopt;
    }
    // Reversed so ancestors run from the topmost down. Example: for 12, replying to 11, replying
    // to 10, the list [11, 10] becomes [10, 11].
    std::reverse(up.begin(), up.end());
    std::vector<int64_t> down;
    {
      // Removed replies stay only when the conversation goes on under them.
      auto s = c.Prepare(
          "SELECT id FROM posts WHERE reply_to = ?1 AND (removed = 0 OR replies > 0) ORDER BY id LIMIT ?2");
      // Only direct replies, oldest first and at most 200.
      s.Bind(1, id).Bind(2, kMaxReplies);
      while (s.Step()) down.push_back(s.Int("id"));
    }
    std::string out;
    Obj(out).Raw("ancestors", v.PostIds(up)).Raw("post", post).Raw("replies", v.PostIds(down)).End();
    return out;
  });
}

Result<std::string> Store::Events(int64_t user, const json& body) {
  auto it = body.find("events");
  // The batch as a whole is checked before the transaction opens.
  if (it == body.end() || !it->is_array()) return Invalid("\"events\" must be a list");
  if (it->size() > kMaxEvents) return Refuse(413, "too_large", "too many events at once");
  const int64_t now = Now();
  return db_->Write([&](Conn& c) -> Result<std::string> {
    for (const auto& e : *it) {
      // An ill-formed event returns an error for the whole request.
      if (!e.is_object()) return Invalid("an event is an object with \"post\" and \"kind\"");
      auto post = IntField(e, "post", kIds);
      if (!post) return post.error();
      auto kind = TextField(e, "kind");
      if (!kind) return kind.error();
      // An event without "post" is skipped, as is a kind other than "view" or "hide".
      if (!*post) continue;
      auto author = LivePost(c, **post);
      if (!author) continue;  // a post deleted meanwhile: nothing to count
      if (*kind == "view") {
        // The seen row is inserted at most once per user and post, and CountView is given both the
        // user and the post's author.
        c.Prepare("INSERT OR IGNORE INTO seen (user, post) VALUES (?1, ?2)").Bind(1, user).Bind(2, **post).Run();
        CountView(c, user, **post, *author, now);
      } else if (*kind == "hide") {
        // The author is stored with each hidden post.
        c.Prepare("INSERT OR IGNORE INTO hidden (user, post, author) VALUES (?1, ?2, ?3)")
            .Bind(1, user)
            .Bind(2, **post)
            .Bind(3, *author)
            .Run();
      }
    }
    return std::string("{}");
  });
}

}  // namespace quoll::server::store
