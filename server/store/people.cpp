// Profiles, their posts and likes, followers and following.
#include "store/internal.h"

namespace quoll::server::store {
// Looks the user up by name and renders them through View as the viewer sees them, under "user".
// An unknown name returns FindUser's error.
Result<std::string> Store::User(int64_t viewer, std::string_view name) {
  return db_->Read([&](Conn& c) -> Result<std::string> {
    auto id = FindUser(c, name);
    if (!id) return id.error();
    View v(c, viewer, Now(), options_.public_url);
    return Wrap("user", v.User(*id));
  });
}

Result<std::string> Store::UserPosts(int64_t viewer, std::string_view name, std::optional<int64_t> before,
                              bool replies) {
  return db_->Read([&](Conn& c) -> Result<std::string> {
    auto id = FindUser(c, name);
    if (!id) return id.error();
    View v(c, viewer, Now(), options_.public_url);
    // The user's activity rows, newest seq first: their posts and reposts. When replies is false,
    // rows flagged as replies drop out, and each row's seq serves as its cursor.
    auto s = c.Prepare(
        "SELECT seq AS cursor, post, repost FROM activity WHERE actor = ?1 AND (?2 OR reply = 0) AND seq < ?3 "
        "ORDER BY seq DESC LIMIT ?4");
    // One row more than a page is asked for and handed to PageOf with the rest.
    s.Bind(1, *id).Bind(2, replies ? 1 : 0).Bind(3, before.value_or(kNoCursor)).Bind(4, kPostsPage + 1);
    auto page = PageOf(v, ReadRows(s));
    std::optional<int64_t> pinned;
    // The pinned post is attached only to the first page, and only if it has not been removed.
    if (!before) {
      auto q = c.Prepare(
          "SELECT p.id FROM users u JOIN posts p ON p.id = u.pinned WHERE u.id = ?1 AND p.removed = 0");
      q.Bind(1, *id);
      if (q.Step()) pinned = q.Int("id");
    }
    // The callback adds "pinned" as an extra field of the page object.
    return PostsPage(page.posts, page.next, [&](Obj& o) {
      if (pinned) o.Raw("pinned", v.Post(*pinned));
    });
  });
}

Result<std::string> Store::UserLikes(int64_t viewer, std::string_view name, std::optional<int64_t> before) {
  return db_->Read([&](Conn& c) -> Result<std::string> {
    auto id = FindUser(c, name);
    if (!id) return id.error();
    View v(c, viewer, Now(), options_.public_url);
    // The cursor is the like's id, so pages follow the order of liking rather than of posting. The
    // NULL repost gives these rows the same columns as activity rows, and likes of removed posts
    // are skipped.
    auto s = c.Prepare(
        "SELECT l.id AS cursor, l.post AS post, NULL AS repost FROM likes l JOIN posts p ON p.id = l.post "
        "WHERE l.user = ?1 AND l.id < ?2 AND p.removed = 0 ORDER BY l.id DESC LIMIT ?3");
    s.Bind(1, *id).Bind(2, before.value_or(kNoCursor)).Bind(3, kPostsPage + 1);
    auto page = PageOf(v, ReadRows(s));
    return PostsPage(page.posts, page.next);
  });
}

Result<std::string> Store::Follows(int64_t viewer, std::string_view name, std::string_view kind,
                            std::optional<int64_t> before) {
  // Any kind other than "followers" or "following" is refused before a transaction opens.
  bool followers = kind == "followers";
  if (!followers && kind != "following") return NotFound("lists of people : followers or following");
  return db_->Read([&](Conn& c) -> Result<std::string> {
    auto id = FindUser(c, name);
    if (!id) return id.error();
    View v(c, viewer, Now(), options_.public_url);
    std::vector<std::pair<int64_t, int64_t>> rows;  // (follow id, user)
    {
      // Rows come newest follow first, and the follow row's id is the cursor, not the user id.
      auto s = c.Prepare(followers ? "SELECT id, follower AS user FROM follows WHERE followee = ?1 AND id < ?2 "
                                     "ORDER BY id DESC LIMIT ?3"
                                   : "SELECT id, followee AS user FROM follows WHERE follower = ?1 AND id < ?2 "
                                     "ORDER BY id DESC LIMIT ?3");
      s.Bind(1, *id).Bind(2, before.value_or(kNoCursor)).Bind(3, kUsersPage + 1);
      while (s.Step()) rows.emplace_back(s.Int("id"), s.Int("user"));
    }
    auto next = Cut(rows, kUsersPage, +[](const std::pair<int64_t, int64_t>& r) { return r.first; });
    std::string users = "[";
    for (const auto& r : rows) {
      // The comma goes in once the array holds more than its opening "[".
      if (users.size() > 1) users += ',';
      users += v.User(r.second);
    }
    users += ']';
    std::string out;
    Obj(out).Raw("users", users).OptInt("next", next).End();
    return out;
  });
}

// Following twice, or unfollowing someone not followed, succeeds with "changed" false and touches
// nothing else.
Result<std::string> Store::Follow(int64_t viewer, std::string_view name, bool on) {
  int64_t now = Now();
  return db_->Write([&](Conn& c) -> Result<std::string> {
    auto id = FindUser(c, name);
    if (!id) return id.error();
    if (*id == viewer) return Invalid("you cannot follow yourself");
    if (on) {
      c.Prepare("INSERT OR IGNORE INTO follows (follower, followee, created) VALUES (?1, ?2, ?3)")
          .Bind(1, viewer)
          .Bind(2, *id)
          .Bind(3, now)
          .Run();
    } else {
      c.Prepare("DELETE FROM follows WHERE follower = ?1 AND followee = ?2").Bind(1, viewer).Bind(2, *id).Run();
    }
    // Changes reports on whichever statement ran. An ignored duplicate insert or a delete with no
    // match leaves the counters and notifications alone.
    bool changed = c.Changes() > 0;
    if (changed) {
      // Both sides' counters move by the same step, so they stay in line with the follows rows
      // written here.
      int64_t step = on ? 1 : -1;
      c.Prepare("UPDATE users SET following = following + ?2 WHERE id = ?1").Bind(1, viewer).Bind(2, step).Run();
      c.Prepare("UPDATE users SET followers = followers + ?2 WHERE id = ?1").Bind(1, *id).Bind(2, step).Run();
      if (on) {
        // Unfollowing withdraws the follow notification with Unnotify, and following again
        // notifies afresh.
        Notify(c, *id, "follow", viewer, std::nullopt, now);
      } else {
        Unnotify(c, *id, "follow", viewer, std::nullopt);
      }
    }
    View v(c, viewer, now, options_.public_url);
    std::string out;
    Obj(out).Bool("changed", changed).Raw("user", v.User(*id)).End();
    return out;
  });
}

}  // namespace quoll::server::store
