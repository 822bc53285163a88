#include "store/view.h"

namespace quoll::server::store {
namespace {

json parseList(const std::string& text) {
  json v = json::parse(text, nullptr, false);
  return v.is_array() ? v : json::array();
}

std::string mediaPath(int64_t id, const std::string& file) {
  return file.empty() ? std::string() : "/media/" + std::to_string(id) + "/" + file;
}

}  // namespace

json View::User(int64_t id) {
  auto it = users_.find(id);
  if (it != users_.end()) return it->second;
  json u = user(id, true);
  users_.emplace(id, u);
  return u;
}

json View::user(int64_t id, bool relation) {
  auto s = c_.Prepare(
      "SELECT username, name, bio, created, avatar, banner, premium, premium_until, accent, "
      "pinned, status, status_until, link, link_verified, followers, following, posts "
      "FROM users WHERE id = ?1");
  s.Bind(1, id);
  if (!s.Step()) return nullptr;
  json u = {
      {"id", id},
      {"username", s.Text(0)},
      {"name", s.Text(1)},
      {"bio", s.Text(2)},
      {"created", s.Int(3)},
      {"counts", {{"followers", s.Int(14)}, {"following", s.Int(15)}, {"posts", s.Int(16)}}},
      {"premium", s.Int(6) != 0},
      {"accent", s.Text(8)},
  };
  auto avatar = s.OptInt(4), banner = s.OptInt(5), until = s.OptInt(7), pinned = s.OptInt(9);
  auto status_until = s.OptInt(11), verified = s.OptInt(13);
  std::string status = s.Text(10), link = s.Text(12);
  if (until) u["premium_until"] = *until;
  if (pinned) u["pinned"] = *pinned;
  // A status lasts until its end; after that the profile shows none.
  if (!status.empty() && status_until && *status_until > now_) {
    u["status"] = status;
    u["status_until"] = *status_until;
  } else {
    u["status"] = "";
  }
  if (!link.empty()) {
    u["link"] = {{"url", link}};
    if (verified) u["link"]["verified"] = *verified;
  }
  if (avatar) u["avatar"] = Media(*avatar);
  if (banner) u["banner"] = Media(*banner);
  if (relation && viewer_ != 0 && viewer_ != id) {
    auto f = c_.Prepare(
        "SELECT EXISTS(SELECT 1 FROM follows WHERE follower = ?1 AND followee = ?2), "
        "EXISTS(SELECT 1 FROM follows WHERE follower = ?2 AND followee = ?1)");
    f.Bind(1, viewer_).Bind(2, id);
    f.Step();
    u["viewer"] = {{"following", f.Int(0) != 0}, {"followed_by", f.Int(1) != 0}};
  }
  return u;
}

json View::Media(int64_t id) {
  auto it = media_.find(id);
  if (it != media_.end()) return it->second;
  auto s = c_.Prepare(
      "SELECT kind, width, height, alt, sha256, original, w640, w320 FROM media WHERE id = ?1");
  s.Bind(1, id);
  if (!s.Step()) return nullptr;
  std::string original = mediaPath(id, s.Text(5));
  std::string w640 = mediaPath(id, s.Text(6)), w320 = mediaPath(id, s.Text(7));
  // A picture narrower than a version's width serves as that version itself.
  if (w640.empty()) w640 = original;
  if (w320.empty()) w320 = w640;
  json m = {
      {"id", id},
      {"kind", s.Text(0)},
      {"width", s.Int(1)},
      {"height", s.Int(2)},
      {"alt", s.Text(3)},
      {"sha256", s.Text(4)},
      {"files", {{"original", original}, {"w640", w640}, {"w320", w320}}},
  };
  media_.emplace(id, m);
  return m;
}

json View::Post(int64_t id, bool with_quote) {
  auto s = c_.Prepare(
      "SELECT p.author, p.text, p.created, p.reply_to, p.root, p.quote_of, p.removed, p.edited, "
      "p.tags, p.mentions, p.media, p.has_poll, p.sig_device, p.sig, p.signed_at, p.likes, "
      "p.reposts, p.replies, p.quotes, p.views, "
      "(SELECT u.username FROM posts r JOIN users u ON u.id = r.author WHERE r.id = p.reply_to) "
      "FROM posts p WHERE p.id = ?1");
  s.Bind(1, id);
  if (!s.Step()) return nullptr;
  int64_t author = s.Int(0);
  bool removed = s.Int(6) != 0;
  auto reply_to = s.OptInt(3), root = s.OptInt(4), quote_of = s.OptInt(5), edited = s.OptInt(7);
  json p = {
      {"id", id},
      {"author", User(author)},
      {"created", s.Int(2)},
      {"counts",
       {{"likes", s.Int(15)},
        {"reposts", s.Int(16)},
        {"replies", s.Int(17)},
        {"quotes", s.Int(18)},
        {"views", s.Int(19)}}},
      {"removed", removed},
  };
  std::string username = p["author"].is_object() ? p["author"].value("username", "") : "";
  p["url"] = public_url_ + "/@" + username + "/" + std::to_string(id);
  if (reply_to) p["reply_to"] = {{"id", *reply_to}, {"author", s.Text(20)}};
  if (root) p["root"] = *root;
  if (removed) {
    // A deleted post stays in threads as a placeholder, without its content.
    p["text"] = "";
    p["tags"] = json::array();
    p["mentions"] = json::array();
    p["media"] = json::array();
    return p;
  }
  p["text"] = s.Text(1);
  p["tags"] = parseList(s.Text(8));
  p["mentions"] = parseList(s.Text(9));
  json media = json::array();
  for (const auto& m : parseList(s.Text(10))) {
    if (!m.is_number_integer()) continue;
    json record = Media(m.get<int64_t>());
    if (!record.is_null()) media.push_back(std::move(record));
  }
  p["media"] = std::move(media);
  if (edited) p["edited"] = *edited;
  std::string device = s.Text(12);
  if (!device.empty()) p["signature"] = {{"device", device}, {"sig", s.Text(13)}, {"signed_at", s.Int(14)}};
  bool has_poll = s.Int(11) != 0;
  s.Done();  // the statement is used again below (quotes are posts too)

  if (has_poll) {
    auto q = c_.Prepare("SELECT ends FROM polls WHERE post = ?1");
    q.Bind(1, id);
    if (q.Step()) {
      int64_t ends = q.Int(0);
      json poll = {{"ends", ends}, {"closed", ends <= now_}, {"options", json::array()}};
      int64_t total = 0;
      auto o = c_.Prepare("SELECT label, votes FROM poll_options WHERE post = ?1 ORDER BY idx");
      o.Bind(1, id);
      while (o.Step()) {
        poll["options"].push_back({{"label", o.Text(0)}, {"votes", o.Int(1)}});
        total += o.Int(1);
      }
      poll["total"] = total;
      if (viewer_ != 0) {
        auto v = c_.Prepare("SELECT option FROM votes WHERE post = ?1 AND user = ?2");
        v.Bind(1, id).Bind(2, viewer_);
        if (v.Step()) poll["voted"] = v.Int(0);
      }
      p["poll"] = std::move(poll);
    }
  }
  if (viewer_ != 0) {
    auto v = c_.Prepare(
        "SELECT EXISTS(SELECT 1 FROM likes WHERE user = ?1 AND post = ?2), "
        "EXISTS(SELECT 1 FROM reposts WHERE user = ?1 AND post = ?2)");
    v.Bind(1, viewer_).Bind(2, id);
    v.Step();
    p["viewer"] = {{"liked", v.Int(0) != 0}, {"reposted", v.Int(1) != 0}, {"mine", author == viewer_}};
  }
  if (quote_of) {
    if (with_quote) {
      json q = Post(*quote_of, false);
      if (!q.is_null()) p["quote"] = std::move(q);
    } else {
      p["nested"] = true;
    }
  }
  return p;
}

json View::Posts(const std::vector<Item>& items) {
  json out = json::array();
  for (const auto& item : items) {
    json p = Post(item.post);
    if (p.is_null()) continue;
    if (item.repost) {
      auto s = c_.Prepare("SELECT user, created FROM reposts WHERE id = ?1");
      s.Bind(1, *item.repost);
      if (s.Step()) {
        int64_t by = s.Int(0), created = s.Int(1);
        s.Done();
        p["repost"] = {{"id", *item.repost}, {"by", User(by)}, {"created", created}};
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

json View::PostIds(const std::vector<int64_t>& ids) {
  std::vector<Item> items;
  items.reserve(ids.size());
  for (int64_t id : ids) items.push_back({id, std::nullopt});
  return Posts(items);
}

}  // namespace quoll::server::store
