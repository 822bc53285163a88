// Views by day and the statistics of a user's posts over 7, 30 or 90 days.
// Days are UTC days; a view is one reader reading a post on one day.
#include <chrono>
#include <cstdio>

#include "store/internal.h"
#include "store/promotion.h"

namespace quoll::server::store {
namespace {

// The size of the "top" list in Stats.
constexpr int kTopPosts = 3;

// Each query binds the author as ?1 and the lower bound as ?2, and names its count column "n". If
// there is no row, the count is 0.
int64_t countOf(Conn& c, const char* sql, int64_t author, int64_t since) {
  auto s = c.Prepare(sql);
  s.Bind(1, author).Bind(2, since);
  return s.Step() ? s.Int("n") : 0;
}

}  // namespace

// Division that rounds down, so times before 1970 fall on the day they belong to: t = -1 gives day
// -1, and t = 86399 gives day 0.
int64_t DayOf(int64_t t) { return t >= 0 ? t / kDay : -((-t + kDay - 1) / kDay); }

std::string DayText(int64_t day) {
  using namespace std::chrono;
  // Counts days from 1970-01-01, so day 0 becomes "1970-01-01".
  year_month_day d{sys_days{days{day}}};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

// The insert into views decides whether this is a new view. If it adds no row, the post's total
// and its per-day count are left alone, so both grow only with new rows in views.
void CountView(Conn& c, int64_t reader, int64_t post, int64_t author, int64_t now) {
  if (reader == author) return;
  int64_t day = DayOf(now);
  c.Prepare("INSERT OR IGNORE INTO views (post, user, day, at) VALUES (?1, ?2, ?3, ?4)")
      .Bind(1, post)
      .Bind(2, reader)
      .Bind(3, day)
      .Bind(4, now)
      .Run();
  if (c.Changes() == 0) return;
  c.Prepare("UPDATE posts SET views = views + 1 WHERE id = ?1").Bind(1, post).Run();
  c.Prepare(
       "INSERT INTO post_days (author, day, post, views) VALUES (?1, ?2, ?3, 1) "
       "ON CONFLICT (author, day, post) DO UPDATE SET views = views + 1")
      .Bind(1, author)
      .Bind(2, day)
      .Bind(3, post)
      .Run();
}

Result<std::string> Store::Stats(int64_t user, int64_t days) {
  // Every period other than 7 or 90, including 0 and negative values, becomes 30.
  if (days != 7 && days != 90) days = 30;
  const int64_t now = Now();
  // For a 7-day period on day D, the period runs from D-6 to D inclusive. `since` is midnight UTC
  // at the start of that first day, and it bounds the time-stamped counts.
  const int64_t first = DayOf(now) - days + 1;
  const int64_t since = first * kDay;
  return db_->Read([&](Conn& c) -> Result<std::string> {
    int64_t views = countOf(c, "SELECT COALESCE(SUM(views), 0) AS n FROM post_days WHERE author = ?1 AND day >= ?2",
                            user, first);
    json totals = {
        {"posts", countOf(c, "SELECT COUNT(*) AS n FROM posts WHERE author = ?1 AND removed = 0 AND created >= ?2",
                          user, since)},
        {"views", views},
        {"new_followers",
         countOf(c, "SELECT COUNT(*) AS n FROM follows WHERE followee = ?1 AND created >= ?2", user, since)},
    };
    // What others did with the posts; the author's own likes, reposts,
    // replies and quotes are no engagement.
    const struct {
      const char* key;
      const char* sql;
    } engagement[] = {
        {"likes",
         "SELECT COUNT(*) AS n FROM likes e JOIN posts p ON p.id = e.post "
         "WHERE p.author = ?1 AND p.removed = 0 AND e.created >= ?2 AND e.user <> ?1"},
        {"reposts",
         "SELECT COUNT(*) AS n FROM reposts e JOIN posts p ON p.id = e.post "
         "WHERE p.author = ?1 AND p.removed = 0 AND e.created >= ?2 AND e.user <> ?1"},
        {"replies",
         "SELECT COUNT(*) AS n FROM posts e JOIN posts p ON p.id = e.reply_to "
         "WHERE p.author = ?1 AND e.removed = 0 AND e.created >= ?2 AND e.author <> ?1"},
        {"quotes",
         "SELECT COUNT(*) AS n FROM posts e JOIN posts p ON p.id = e.quote_of "
         "WHERE p.author = ?1 AND e.removed = 0 AND e.created >= ?2 AND e.author <> ?1"},
    };
    int64_t engaged = 0;
    for (const auto& e : engagement) {
      int64_t n = countOf(c, e.sql, user, since);
      totals[e.key] = n;
      engaged += n;
    }
    {
      auto s = c.Prepare("SELECT followers FROM users WHERE id = ?1");
      s.Bind(1, user);
      // The follower count is the current total, not limited to the period.
      totals["followers"] = s.Step() ? s.Int("followers") : 0;
    }

    // One entry per day of the period, days without views included.
    std::vector<int64_t> daily(static_cast<size_t>(days), 0);
    {
      auto s = c.Prepare(
          "SELECT day, SUM(views) AS n FROM post_days WHERE author = ?1 AND day >= ?2 GROUP BY day");
      s.Bind(1, user).Bind(2, first);
      while (s.Step()) {
        int64_t i = s.Int("day") - first;
        // Rows outside the period are dropped, so the index always stays within `daily`.
        if (i >= 0 && i < days) daily[static_cast<size_t>(i)] = s.Int("n");
      }
    }
    json days_list = json::array();
    for (int64_t i = 0; i < days; ++i)
      days_list.push_back({{"day", DayText(first + i)}, {"views", daily[static_cast<size_t>(i)]}});

    std::vector<int64_t> top;
    {
      auto s = c.Prepare(
          "SELECT d.post AS post, SUM(d.views) AS n FROM post_days d JOIN posts p ON p.id = d.post "
          "WHERE d.author = ?1 AND d.day >= ?2 AND p.removed = 0 "
          "GROUP BY d.post ORDER BY n DESC, d.post DESC LIMIT ?3");
      s.Bind(1, user).Bind(2, first).Bind(3, kTopPosts);
      while (s.Step()) top.push_back(s.Int("post"));
    }
    // The top posts are rendered as the user themself sees them.
    View v(c, user, now, options_.public_url);

    std::string out;
    Obj o(out);
    o.Int("days", days).Raw("totals", Dump(totals));
    // Without views there is no rate to give, rather than a rate of zero.
    if (views > 0)
      o.Raw("engagement_rate", Dump(static_cast<double>(engaged) / static_cast<double>(views)));
    o.Raw("daily", Dump(days_list)).Raw("top", v.PostIds(top)).End();
    return out;
  });
}

}  // namespace quoll::server::store
