// Feeds, search, hashtags, trends and notifications: the lists of the
// network, newest first, in pages with a cursor that never repeats or skips.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_set>

#include "base/text.h"
#include "store/internal.h"
#include "store/promotion.h"
#include "store/text.h"

namespace quoll::server::store {
namespace {

// The foryou feed ranks only this many of the newest live top-level posts; older ones never reach
// it.
constexpr int kCandidates = 1000;
constexpr int kTrends = 10;
constexpr int64_t kTrendWindow = 24 * 3600;
constexpr int kSearchUsers = 10;

// One post of the foryou ranking, with the score it got from score().
struct Candidate {
  int64_t id;
  double score;
};

// Recent posts ranked by engagement, decaying with age: an hour-old post
// with a few likes beats a day-old one with a few more.
double score(int64_t now, int64_t created, int64_t likes, int64_t reposts, int64_t replies,
             int64_t quotes, int64_t views) {
  double engagement = 1.0 + 2.0 * static_cast<double>(likes) + 3.0 * static_cast<double>(reposts) +
                      2.0 * static_cast<double>(replies + quotes) + 0.05 * static_cast<double>(views);
  // A creation time in the future counts as age 0. The +2 keeps the divisor at least 2^1.3, about
  // 2.46, so a new post has a finite score: an hour-old post with 3 likes scores 7 / 3^1.3, about
  // 1.68, and a day-old one with 5 likes scores 11 / 26^1.3, about 0.16.
  double hours = std::max<double>(0.0, static_cast<double>(now - created) / 3600.0);
  return engagement / std::pow(hours + 2.0, 1.3);
}

// A search text as an FTS5 query: each word quoted (so no operator of the
// query language can be typed) and matched as a prefix; words without a
// letter or digit are dropped.
std::string ftsQuery(std::string_view text) {
  // Example: the text he said "hi" becomes "he"* "said"* """hi"""*, a quote inside a word being
  // doubled. A word of punctuation alone is dropped. Any byte of 0x80 or above counts as useful,
  // so words outside ASCII are kept. A text with no useful word gives an empty query.
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') ++i;
    std::string_view word = text.substr(start, i - start);
    bool useful = std::any_of(word.begin(), word.end(), [](char ch) {
      unsigned char u = static_cast<unsigned char>(ch);
      return u >= 0x80 || std::isalnum(u);
    });
    if (!useful) continue;
    if (!out.empty()) out += ' ';
    out += '"';
    for (char ch : word) {
      if (ch == '"') out += '"';
      out += ch;
    }
    out += "\"*";
  }
  return out;
}

// Backslash-escapes %, _ and the backslash itself to match the ESCAPE '\\' of the query, then
// wraps the text in % for a substring match: a_b becomes %a\_b%.
std::string likePattern(std::string_view text) {
  std::string out = "%";
  for (char ch : text) {
    if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "%";
}

}  // namespace

// Two feeds. "following" pages the activity of the followed accounts and of the viewer, with seq
// as the cursor. "foryou" (also the empty mode) ranks recent posts and answers no cursor; posts in
// exclude, in the viewer's seen rows and in their hidden rows are left out instead.
Result<std::string> Store::Feed(int64_t viewer, std::string_view mode, std::optional<int64_t> before,
                         const std::vector<int64_t>& exclude) {
  const int64_t now = Now();
  std::optional<Placement> placed;  // a boosted post put on the page
  auto answer = db_->Read([&](Conn& c) -> Result<std::string> {
    View v(c, viewer, now, options_.public_url);
    if (mode == "following") {
      // A viewer of 0 is not logged in and has no follows to read.
      if (viewer == 0) return Refuse(401, "unauthorized", "you are not logged in : /login or /register first");
      auto s = c.Prepare(
          "SELECT seq AS cursor, post, repost FROM activity WHERE actor IN "
          "(SELECT followee FROM follows WHERE follower = ?1 UNION ALL SELECT ?1) "
          "AND seq < ?2 ORDER BY seq DESC LIMIT ?3");
      // One row more than a page is fetched, so that PageOf can tell whether a next page exists.
      s.Bind(1, viewer).Bind(2, before.value_or(kNoCursor)).Bind(3, kPostsPage + 1);
      auto page = PageOf(v, ReadRows(s));
      return PostsPage(page.posts, page.next,
                       [&](Obj& o) { o.Str("mode", "following").Bool("end", !page.next); });
    }
    if (mode != "foryou" && !mode.empty()) return Invalid("feeds : foryou or following");

    std::unordered_set<int64_t> skip(exclude.begin(), exclude.end());
    std::unordered_set<int64_t> muted;
    // A viewer who is not logged in has no seen or hidden rows, so nothing is skipped for them but
    // exclude.
    if (viewer != 0) {
      auto seen = c.Prepare("SELECT post FROM seen WHERE user = ?1");
      seen.Bind(1, viewer);
      while (seen.Step()) skip.insert(seen.Int("post"));
      seen.Done();
      auto hidden = c.Prepare("SELECT post, author FROM hidden WHERE user = ?1");
      hidden.Bind(1, viewer);
      while (hidden.Step()) {
        skip.insert(hidden.Int("post"));
        muted.insert(hidden.Int("author"));
      }
    }
    std::vector<Candidate> ranked;
    {
      auto s = c.Prepare(
          "SELECT id, author, created, likes, reposts, replies, quotes, views FROM posts "
          "WHERE removed = 0 AND reply_to IS NULL ORDER BY id DESC LIMIT ?1");
      s.Bind(1, kCandidates);
      while (s.Step()) {
        int64_t id = s.Int("id"), author = s.Int("author");
        // The viewer's own posts never enter their foryou feed.
        if (author == viewer || skip.count(id)) continue;
        double sc = score(now, s.Int("created"), s.Int("likes"), s.Int("reposts"), s.Int("replies"),
                          s.Int("quotes"), s.Int("views"));
        // Asking to see fewer posts like one lowers its author's other posts.
        if (muted.count(author)) sc *= 0.2;
        ranked.push_back({id, sc});
      }
    }
    // The sort is stable, so posts of equal score keep the id-descending order of the query, and
    // the newer post comes first.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    // With 20 candidates or fewer left after skipping, this page shows the end of the feed.
    bool end = ranked.size() <= static_cast<size_t>(kPostsPage);
    if (!end) ranked.resize(kPostsPage);
    std::vector<int64_t> ids;
    for (const auto& r : ranked) ids.push_back(r.id);
    placed = PickBoost(c, viewer, now, exclude);
    // When a boosted post was picked, BoostedPage builds the page with it; otherwise the ranked
    // ids are rendered as they are.
    std::string posts = placed ? BoostedPage(v, std::move(ids), *placed, kPostsPage) : v.PostIds(ids);
    return PostsPage(posts, std::nullopt, [&](Obj& page) { page.Str("mode", "foryou").Bool("end", end); });
  });
  // The impression is counted once the page is made, outside its snapshot;
  // failing to count one does not take the page away.
  if (answer && placed)
    (void)db_->Write([&](Conn& c) -> Result<bool> {
      CountImpression(c, placed->boost, now);
      return true;
    });
  return answer;
}

// Users are searched only on the first page (no before), since their list has no cursor; the posts
// are paged by the FTS rowid.
Result<std::string> Store::Search(int64_t viewer, std::string_view query, std::string_view type,
                           std::optional<int64_t> before) {
  std::string q(TrimSpace(query));
  if (q.empty()) return Invalid("search what ? \"q\" is empty");
  if (q.size() > 200) return Invalid("that search is too long");
  if (type.empty()) type = "all";
  if (type != "all" && type != "users" && type != "posts") return Invalid("search types : all, users or posts");
  return db_->Read([&](Conn& c) -> Result<std::string> {
    View v(c, viewer, Now(), options_.public_url);
    std::string users = "[", posts = "[]";
    std::optional<int64_t> next;
    if (type != "posts" && !before) {
      // A leading @ is dropped for the user search; a query of just "@" gives the pattern %%,
      // which matches every user, so the 10 with the most followers are answered.
      std::string who = q[0] == '@' ? q.substr(1) : q;
      auto s = c.Prepare(
          "SELECT id FROM users WHERE username LIKE ?1 ESCAPE '\\' OR name LIKE ?1 ESCAPE '\\' "
          "ORDER BY followers DESC, id LIMIT ?2");
      s.Bind(1, likePattern(who)).Bind(2, kSearchUsers);
      std::vector<int64_t> ids;
      while (s.Step()) ids.push_back(s.Int("id"));
      // The ids are collected and the statement reset before any user is rendered through the
      // view.
      s.Done();
      for (int64_t id : ids) {
        if (users.size() > 1) users += ',';
        users += v.User(id);
      }
    }
    users += ']';
    // When the search has no useful word, the FTS query is not run: posts stays "[]" and next
    // stays null.
    std::string match = ftsQuery(q);
    if (type != "users" && !match.empty()) {
      auto s = c.Prepare(
          "SELECT rowid AS cursor, rowid AS post, NULL AS repost FROM posts_fts WHERE posts_fts MATCH ?1 AND rowid < ?2 "
          "ORDER BY rowid DESC LIMIT ?3");
      s.Bind(1, match).Bind(2, before.value_or(kNoCursor)).Bind(3, kPostsPage + 1);
      auto page = PageOf(v, ReadRows(s));
      posts = std::move(page.posts);
      next = page.next;
    }
    std::string out;
    Obj(out).Str("query", q).Raw("users", users).Raw("posts", posts).OptInt("next", next).End();
    return out;
  });
}

Result<std::string> Store::Tag(int64_t viewer, std::string_view tag, std::optional<int64_t> before) {
  std::string_view t = tag;
  // Only one leading # is removed; the cursor of this list is the post id.
  if (StartsWith(t, "#")) t.remove_prefix(1);
  return db_->Read([&](Conn& c) -> Result<std::string> {
    View v(c, viewer, Now(), options_.public_url);
    auto s = c.Prepare(
        "SELECT post AS cursor, post, NULL AS repost FROM tags WHERE key = ?1 AND post < ?2 ORDER BY post DESC LIMIT ?3");
    s.Bind(1, TagKey(t)).Bind(2, before.value_or(kNoCursor)).Bind(3, kPostsPage + 1);
    auto page = PageOf(v, ReadRows(s));
    return PostsPage(page.posts, page.next);
  });
}

Result<std::string> Store::Trends() {
  return db_->Read([&](Conn& c) -> Result<std::string> {
    // ORDER BY 2 DESC, 3 DESC sorts by the posts count, then by distinct authors, then by key, so
    // ties come in a fixed order.
    auto s = c.Prepare(
        "SELECT key, COUNT(*) AS posts, COUNT(DISTINCT author) AS authors FROM tags WHERE created >= ?1 "
        "GROUP BY key ORDER BY 2 DESC, 3 DESC, key LIMIT ?2");
    // Only tags created in the last 24 hours count, and at most 10 trends are answered.
    s.Bind(1, Now() - kTrendWindow).Bind(2, kTrends);
    json trends = json::array();
    while (s.Step())
      trends.push_back({{"tag", s.Text("key")}, {"posts", s.Int("posts")}, {"authors", s.Int("authors")}});
    return Dump({{"trends", std::move(trends)}});
  });
}

Result<std::string> Store::Notifications(int64_t user, std::optional<int64_t> before) {
  return db_->Read([&](Conn& c) -> Result<std::string> {
    View v(c, user, Now(), options_.public_url);
    struct N {
      int64_t id, actor;
      std::optional<int64_t> post;
      std::string kind;
      bool read;
      int64_t created;
    };
    std::vector<N> rows;
    {
      auto s = c.Prepare(
          "SELECT id, kind, actor, post, read, created FROM notifications WHERE user = ?1 AND id < ?2 "
          "ORDER BY id DESC LIMIT ?3");
      // Notifications use the 30-row page size, fetching one more to learn whether a next page
      // exists.
      s.Bind(1, user).Bind(2, before.value_or(kNoCursor)).Bind(3, kUsersPage + 1);
      while (s.Step()) rows.push_back({s.Int("id"), s.Int("actor"), s.OptInt("post"), s.Text("kind"), s.Int("read") != 0,
                              s.Int("created")});
    }
    // Cut keeps 30 rows and answers the id of the 30th as the next cursor, which the id < ?2 test
    // then excludes, so no notification repeats or is skipped.
    auto next = Cut(rows, kUsersPage, +[](const N& n) { return n.id; });
    int64_t unread = 0;
    {
      // The unread count covers all the user's notifications, not only this page.
      auto s = c.Prepare("SELECT COUNT(*) AS unread FROM notifications WHERE user = ?1 AND read = 0");
      s.Bind(1, user);
      if (s.Step()) unread = s.Int("unread");
    }
    std::string out;
    Obj page(out);
    std::string& list = page.Key("notifications");
    list += '[';
    for (size_t i = 0; i < rows.size(); ++i) {
      const N& n = rows[i];
      if (i > 0) list += ',';
      Obj item(list);
      item.Int("id", n.id).Str("kind", n.kind).Raw("actor", v.User(n.actor)).Bool("read", n.read);
      item.Int("created", n.created);
      if (n.post) {
        std::string p = v.Post(*n.post);
        // When the view renders the post as null, the post key is left out of the notification.
        if (p != "null") item.Raw("post", p);
      }
      item.End();
    }
    list += ']';
    page.Int("unread", unread).OptInt("next", next).End();
    return out;
  });
}

Result<std::string> Store::MarkRead(int64_t user) {
  return db_->Write([&](Conn& c) -> Result<std::string> {
    // Marks every unread notification of the user, not only those of the page last shown.
    c.Prepare("UPDATE notifications SET read = 1 WHERE user = ?1 AND read = 0").Bind(1, user).Run();
    return std::string("{}");
  });
}

}  // namespace quoll::server::store
