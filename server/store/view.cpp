/*
 * Builds the JSON text of users, media and posts as one viewer sees them at time now_, reading
 * rows through c_ and writing with Obj and AppendString. User and Media keep each finished text in
 * users_ and media_ and return references into those maps, so a page that names one author many
 * times queries the author once. post appends one post object to a caller's string and calls User
 * and Media for its parts, and itself for a quoted post. Posts and PostIds join several posts into
 * an array and drop those that write nothing. A viewer_ of 0 gets no viewer-specific fields.
 */
#include "store/view.h"

#include "store/promotion.h"
#include "store/writer.h"

namespace quoll::server::store {
namespace {

// Returned by reference from User and Media, so it must outlive every caller; post compares media
// texts against it to skip media rows that are missing.
const std::string kNull = "null";

// Writes the path as a quoted JSON string: id 42 and file "a.jpg" give "/media/42/a.jpg".
void mediaPath(std::string& out, int64_t id, const std::string& file) {
  AppendString(out, "/media/" + std::to_string(id) + "/" + file);
}

}  // namespace

// A hit returns the cached text without a query; references stay valid while the View lives,
// because unordered_map never moves its elements on rehash.
const std::string& View::User(int64_t id) {
  auto it = users_.find(id);
  if (it != users_.end()) return it->second;
  auto s = c_.Prepare(
      "SELECT username, name, bio, created, avatar, banner, premium, premium_until, accent, "
      "pinned, status, status_until, link, link_verified, followers, following, posts, msg_key, key_fp "
      "FROM users WHERE id = ?1");
  s.Bind(1, id);
  // A missing user is not cached, so each later call for that id queries again.
  if (!s.Step()) return kNull;
  std::string out;
  Obj u(out);
  u.Int("id", id).Str("username", s.Text("username")).Str("name", s.Text("name")).Str("bio", s.Text("bio"));
  u.Int("created", s.Int("created"));
  Obj counts(u.Key("counts"));
  counts.Int("followers", s.Int("followers")).Int("following", s.Int("following")).Int("posts", s.Int("posts"));
  counts.End();
  u.Bool("premium", s.Int("premium") != 0).Str("accent", s.Text("accent"));
  u.Str("key", s.Text("msg_key")).Str("key_fp", s.Text("key_fp"));
  // Nullable columns become fields only when they hold a value; otherwise the key is left out
  // rather than written as null.
  if (auto until = s.OptInt("premium_until")) u.Int("premium_until", *until);
  if (auto pinned = s.OptInt("pinned")) u.Int("pinned", *pinned);
  // A status lasts until its end; after that the profile shows none.
  std::string status = s.Text("status");
  auto status_until = s.OptInt("status_until");
  // With status "away" and status_until 100, the status is written at now_ 99; at now_ 100 it
  // becomes "" and status_until is left out.
  if (!status.empty() && status_until && *status_until > now_) {
    u.Str("status", status).Int("status_until", *status_until);
  } else {
    u.Str("status", "");
  }
  std::string link = s.Text("link");
  if (!link.empty()) {
    Obj l(u.Key("link"));
    l.Str("url", link);
    if (auto verified = s.OptInt("link_verified")) l.Int("verified", *verified);
    l.End();
  }
  // Both ids are read before s.Done(), after which this row is not read; Media then runs its own
  // query.
  auto avatar = s.OptInt("avatar"), banner = s.OptInt("banner");
  s.Done();
  if (avatar) u.Raw("avatar", Media(*avatar));
  if (banner) u.Raw("banner", Media(*banner));
  // Only the viewer's own profile carries boosts, and only other users' profiles carry the viewer
  // block; a viewer_ of 0 gets neither.
  if (viewer_ != 0 && viewer_ == id) u.Raw("boosts", QuotaRecord(c_, id, now_));
  if (viewer_ != 0 && viewer_ != id) {
    // following is whether the viewer follows id; followed_by is whether id follows the viewer.
    auto f = c_.Prepare(
        "SELECT EXISTS(SELECT 1 FROM follows WHERE follower = ?1 AND followee = ?2) AS following, "
        "EXISTS(SELECT 1 FROM follows WHERE follower = ?2 AND followee = ?1) AS followed_by");
    f.Bind(1, viewer_).Bind(2, id);
    // A SELECT of two EXISTS always yields one row, so the step result is not checked.
    f.Step();
    Obj v(u.Key("viewer"));
    v.Bool("following", f.Int("following") != 0).Bool("followed_by", f.Int("followed_by") != 0).End();
  }
  u.End();
  return users_.emplace(id, std::move(out)).first->second;
}

// Cached and missed exactly like User: "null" on a missing row, which is not stored.
const std::string& View::Media(int64_t id) {
  auto it = media_.find(id);
  if (it != media_.end()) return it->second;
  auto s = c_.Prepare(
      "SELECT kind, width, height, alt, sha256, original, w640, w320, duration_ms, fps, frames, frame_width, "
      "frame_height, audio, hd, gif, source_name, source_url FROM media WHERE id = ?1");
  s.Bind(1, id);
  if (!s.Step()) return kNull;
  std::string out;
  Obj m(out);
  const std::string kind = s.Text("kind");
  const bool video = kind == "video", hd = s.Int("hd") != 0, audio = s.Int("audio") != 0;
  m.Int("id", id).Str("kind", kind).Int("width", s.Int("width")).Int("height", s.Int("height"));
  m.Str("alt", s.Text("alt")).Str("sha256", s.Text("sha256"));
  if (video) {
    const int64_t ms = s.Int("duration_ms");
    // Seconds with three decimals, written raw so it stays a JSON number: 61005 ms gives "61" and
    // "1005".substr(1), that is 61.005.
    m.Raw("duration", std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1));
    m.Int("fps", s.Int("fps")).Int("frames", s.Int("frames"));
    m.Int("frame_width", s.Int("frame_width")).Int("frame_height", s.Int("frame_height"));
    m.Bool("audio", audio).Bool("gif", s.Int("gif") != 0).Bool("hd", hd);
    if (!s.Text("source_name").empty()) {
      Obj src(m.Key("source"));
      src.Str("name", s.Text("source_name")).Str("url", s.Text("source_url")).End();
    }
  }
  // A picture narrower than a version's width serves as that version itself;
  // a video's versions are its poster.
  std::string original = s.Text("original"), w640 = s.Text("w640"), w320 = s.Text("w320");
  // Fallback example for a picture: original "a.png" with both versions empty makes all three
  // paths "/media/7/a.png"; with w640 "b.jpg" and w320 empty, w320 also becomes "b.jpg".
  if (video) w640 = w320 = "poster.jpg";
  if (w640.empty()) w640 = original;
  if (w320.empty()) w320 = w640;
  Obj files(m.Key("files"));
  mediaPath(files.Key("original"), id, original);
  mediaPath(files.Key("w640"), id, w640);
  mediaPath(files.Key("w320"), id, w320);
  if (video) {
    mediaPath(files.Key("poster"), id, "poster.jpg");
    mediaPath(files.Key("frames"), id, "frames.jpg");
    mediaPath(files.Key("index"), id, "index.json");
    // The hd frame sheet and its index are listed only when the hd flag is set, and audio.mp3 only
    // when audio is.
    if (hd) {
      mediaPath(files.Key("frames_hd"), id, "frames_hd.jpg");
      mediaPath(files.Key("index_hd"), id, "index_hd.json");
    }
    if (audio) mediaPath(files.Key("audio"), id, "audio.mp3");
  }
  files.End();
  m.End();
  return media_.emplace(id, std::move(out)).first->second;
}

// Not cached; post leaves out empty when the row is missing, which becomes "null".
std::string View::Post(int64_t id, bool with_quote) {
  std::string out;
  post(out, id, with_quote, std::nullopt);
  return out.empty() ? kNull : out;
}

// Appends to out and writes nothing at all when the post row is missing, so callers detect a
// missing post by an unchanged string. repost, when given, adds who reposted and when.
void View::post(std::string& out, int64_t id, bool with_quote, std::optional<int64_t> repost) {
  auto s = c_.Prepare(
      "SELECT p.author, p.text, p.created, p.reply_to, p.root, p.quote_of, p.removed, p.edited, "
      "p.tags, p.mentions, p.media, p.has_poll, p.sig_device, p.sig, p.signed_at, p.likes, "
      "p.reposts, p.replies, p.quotes, p.views, "
      "(SELECT u.username FROM posts r JOIN users u ON u.id = r.author WHERE r.id = p.reply_to) "
      "AS reply_author, "
      "(SELECT username FROM users WHERE id = p.author) AS username "
      "FROM posts p WHERE p.id = ?1");
  s.Bind(1, id);
  if (!s.Step()) return;
  int64_t author = s.Int("author");
  bool removed = s.Int("removed") != 0;
  auto quote_of = s.OptInt("quote_of");
  bool has_poll = s.Int("has_poll") != 0;
  Obj p(out);
  // If the author's row is missing, the author field is the literal null.
  p.Int("id", id).Raw("author", User(author)).Int("created", s.Int("created"));
  Obj counts(p.Key("counts"));
  counts.Int("likes", s.Int("likes")).Int("reposts", s.Int("reposts")).Int("replies", s.Int("replies"));
  counts.Int("quotes", s.Int("quotes")).Int("views", s.Int("views")).End();
  p.Bool("removed", removed);
  // With public_url_ P, username "ann" and id 5, the URL is P + "/@ann/5".
  p.Str("url", public_url_ + "/@" + s.Text("username") + "/" + std::to_string(id));
  if (auto reply_to = s.OptInt("reply_to")) {
    Obj r(p.Key("reply_to"));
    r.Int("id", *reply_to).Str("author", s.Text("reply_author")).End();
  }
  if (auto root = s.OptInt("root")) p.Int("root", *root);
  // Counts, reply_to and root are still written; poll, viewer flags, quote and repost are not.
  if (removed) {
    // A deleted post stays in threads as a placeholder, without its content.
    p.Str("text", "").Raw("tags", "[]").Raw("mentions", "[]").Raw("media", "[]");
    p.End();
    return;
  }
  // tags and mentions are stored as JSON arrays written by this program.
  p.Str("text", s.Text("text")).Raw("tags", s.Text("tags")).Raw("mentions", s.Text("mentions"));
  if (auto edited = s.OptInt("edited")) p.Int("edited", *edited);
  std::string device = s.Text("sig_device");
  if (!device.empty()) {
    Obj sig(p.Key("signature"));
    sig.Str("device", device).Str("sig", s.Text("sig")).Int("signed_at", s.Int("signed_at")).End();
  }
  std::string media = s.Text("media");
  s.Done();  // the statement is used again below (quotes are posts too)

  std::string& list = p.Key("media");
  list += '[';
  bool first = true;
  // The list holds media ids written by this program: digits and commas.
  for (size_t i = 0; i < media.size();) {
    size_t j = media.find_first_of("0123456789", i);
    if (j == std::string::npos) break;
    size_t k = media.find_first_not_of("0123456789", j);
    if (k == std::string::npos) k = media.size();
    const std::string& m = Media(std::stoll(media.substr(j, k - j)));
    if (m != kNull) {
      if (!first) list += ',';
      first = false;
      list += m;
    }
    i = k;
  }
  list += ']';

  // Written only when the flag is set and a polls row exists. Options follow idx order, total sums
  // their votes (3 and 5 give 8), and closed is true once ends <= now_.
  if (has_poll) {
    auto q = c_.Prepare("SELECT ends FROM polls WHERE post = ?1");
    q.Bind(1, id);
    if (q.Step()) {
      int64_t ends = q.Int("ends");
      // ends is read and the statement finished before the options query is prepared.
      q.Done();
      Obj poll(p.Key("poll"));
      poll.Int("ends", ends).Bool("closed", ends <= now_);
      std::string& options = poll.Key("options");
      options += '[';
      int64_t total = 0;
      auto o = c_.Prepare("SELECT label, votes FROM poll_options WHERE post = ?1 ORDER BY idx");
      o.Bind(1, id);
      for (bool first_option = true; o.Step(); first_option = false) {
        if (!first_option) options += ',';
        Obj option(options);
        option.Str("label", o.Text("label")).Int("votes", o.Int("votes")).End();
        total += o.Int("votes");
      }
      options += ']';
      poll.Int("total", total);
      if (viewer_ != 0) {
        auto v = c_.Prepare("SELECT option FROM votes WHERE post = ?1 AND user = ?2");
        v.Bind(1, id).Bind(2, viewer_);
        // voted is the option stored for this viewer; without a vote row the field is absent.
        if (v.Step()) poll.Int("voted", v.Int("option"));
      }
      poll.End();
    }
  }
  if (viewer_ != 0) {
    auto v = c_.Prepare(
        "SELECT EXISTS(SELECT 1 FROM likes WHERE user = ?1 AND post = ?2) AS liked, "
        "EXISTS(SELECT 1 FROM reposts WHERE user = ?1 AND post = ?2) AS reposted");
    v.Bind(1, viewer_).Bind(2, id);
    v.Step();
    Obj mine(p.Key("viewer"));
    mine.Bool("liked", v.Int("liked") != 0).Bool("reposted", v.Int("reposted") != 0);
    // mine compares the author against the viewer and does not depend on the likes or reposts
    // tables.
    mine.Bool("mine", author == viewer_).End();
  }
  // Recursing with with_quote false keeps the depth to one level: the quoted post's own quote
  // appears only as nested:true. A missing quoted post leaves no quote key.
  if (quote_of) {
    if (with_quote) {
      std::string q;
      post(q, *quote_of, false, std::nullopt);
      if (!q.empty()) p.Raw("quote", q);
    } else {
      p.Bool("nested", true);
    }
  }
  if (repost) {
    auto r = c_.Prepare("SELECT user, created FROM reposts WHERE id = ?1");
    r.Bind(1, *repost);
    // A missing repost row leaves the post without a repost block.
    if (r.Step()) {
      int64_t by = r.Int("user"), created = r.Int("created");
      r.Done();
      Obj info(p.Key("repost"));
      info.Int("id", *repost).Raw("by", User(by)).Int("created", created).End();
    }
  }
  p.End();
}

// mark is the length before the comma and start the length after it. If post writes nothing,
// resize(mark) drops the comma too: with A present and B missing, "[A," shrinks back to "[A". The
// first item sees mark 1, the lone "[", and writes no comma.
std::string View::Posts(const std::vector<Item>& items) {
  std::string out = "[";
  for (const auto& item : items) {
    size_t mark = out.size();
    if (mark > 1) out += ',';
    size_t start = out.size();
    post(out, item.post, true, item.repost);
    if (out.size() == start) out.resize(mark);  // no such post
  }
  out += ']';
  return out;
}

// Each id becomes an Item without a repost, then goes through Posts.
std::string View::PostIds(const std::vector<int64_t>& ids) {
  std::vector<Item> items;
  items.reserve(ids.size());
  for (int64_t id : ids) items.push_back({id, std::nullopt});
  return Posts(items);
}

}  // namespace quoll::server::store
