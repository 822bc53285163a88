// Boosts: a user shows one of their posts to more people for a few hours.
// Each user has a monthly allowance and boosts bought beforehand; a running
// boost puts its post into other people's For You pages, labelled "Boosted",
// and each time it does so counts an impression.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <unordered_set>

#include "base/text.h"
#include "store/internal.h"
#include "store/promotion.h"

namespace quoll::server::store {
namespace {

// Keeps each user's boost allowance and runs their boosts. A boost is a row in boosts with a
// start, an end kBoostHours later, and a kind: monthly when it came from the allowance, credit
// when it came from boost_credits. Store::Boost spends the allowance before any credit. PickBoost
// chooses, for one viewer, the running boost shown least so far, and BoostedPage places its post
// on a page of posts. CountImpression adds to the boost's total and to its row in boost_hours for
// that hour. Listings and the CSV export rebuild hour-by-hour figures from views, likes, reposts,
// replies and those impression rows.
constexpr int64_t kMonthly = 3;         // boosts a month, for everyone
constexpr int64_t kBoostHours = 24;     // length of one boost
constexpr const char* kPrice = "€2";    // price of one more boost
constexpr size_t kBoostSlot = 2;        // place of the boosted post on a page
constexpr size_t kBoostText = 100;      // code points of the post's start

// The first day of the UTC month of `now`, as a day number.
int64_t monthStart(int64_t now) {
  using namespace std::chrono;
  // DayOf gives a day number. Going through sys_days lets chrono split it into year, month and
  // day, and rebuilding with day 1 turns a time on the 17th into the day number of the 1st of that
  // month.
  year_month_day d{sys_days{days{DayOf(now)}}};
  return sys_days{d.year() / d.month() / 1}.time_since_epoch().count();
}
int64_t nextMonth(int64_t now) {
  using namespace std::chrono;
  year_month_day d{sys_days{days{DayOf(now)}}};
  // Adding months{1} to a year_month carries into the year, so December moves to January of the
  // next year. Day 1 of that month is returned as a day number.
  return sys_days{(d.year() / d.month() + months{1}) / 1}.time_since_epoch().count();
}

// What a user may still spend: monthly_left never goes below zero, and credits is the stored count
// of bought boosts.
struct Quota {
  int64_t monthly_left = 0;
  int64_t credits = 0;
};

Quota quotaOf(Conn& c, int64_t user, int64_t now) {
  Quota q;
  {
    // Counts monthly boosts started since the first second of this UTC month. monthStart gives
    // days, so it is scaled by kDay to compare with starts. With kMonthly 3 and two such boosts,
    // monthly_left is 1; the max keeps it at 0 even if more than three exist.
    auto s = c.Prepare("SELECT COUNT(*) AS n FROM boosts WHERE user = ?1 AND kind = 'monthly' AND starts >= ?2");
    s.Bind(1, user).Bind(2, monthStart(now) * kDay);
    q.monthly_left = std::max<int64_t>(0, kMonthly - (s.Step() ? s.Int("n") : 0));
  }
  auto s = c.Prepare("SELECT credits FROM boost_credits WHERE user = ?1");
  s.Bind(1, user);
  // A user who was never granted boosts has no boost_credits row and gets 0.
  q.credits = s.Step() ? s.Int("credits") : 0;
  return q;
}

std::string quotaRecord(const Quota& q) {
  std::string out;
  // The quota also carries the price and length of a boost, so a client can show them next to the
  // counts.
  Obj(out).Int("monthly_left", q.monthly_left).Int("credits", q.credits).Str("price", kPrice).Int("hours", kBoostHours).End();
  return out;
}

}  // namespace

std::string QuotaRecord(Conn& c, int64_t user, int64_t now) { return quotaRecord(quotaOf(c, user, now)); }

namespace {

// Field order matches the brace initialisers in boostRow and Store::Boost; reordering the fields
// silently swaps values.
struct BoostRow {
  int64_t id = 0, user = 0, post = 0, starts = 0, ends = 0, impressions = 0;
  std::string kind;
};

BoostRow boostRow(const Stmt& s) {
  return {s.Int("id"),     s.Int("user"), s.Int("post"),      s.Int("starts"),
          s.Int("ends"),   s.Int("impressions"), s.Text("kind")};
}

// What a boost brought, hour by hour (UTC hours, from the one it started in
// up to now or its end).
struct Figures {
  int64_t impressions = 0, views = 0, likes = 0, reposts = 0, replies = 0;
};

std::map<int64_t, Figures> hourly(Conn& c, const BoostRow& b, int64_t now) {
  // Exclusive end of the counted times: the boost's end once it is over, otherwise one past now.
  // Every query below keeps only times before until.
  const int64_t until = std::min(b.ends, now + 1);  // what happened this very second counts
  std::map<int64_t, Figures> hours;
  // Every hour from the one holding starts up to until gets an entry, so hours with no activity
  // still appear as zeros. A boost starting at 10:20, with now at 12:05, gives the hours 10:00,
  // 11:00 and 12:00.
  for (int64_t h = b.starts - b.starts % kHour; h < until; h += kHour) hours[h];
  // Runs one grouped count for the post over [starts, until) and adds each row's n into the
  // Figures member chosen by the pointer-to-member. A row whose hour has no entry is dropped.
  auto add = [&](const char* sql, int64_t Figures::*field) {
    auto s = c.Prepare(sql);
    s.Bind(1, b.post).Bind(2, b.starts).Bind(3, until);
    while (s.Step()) {
      auto it = hours.find(s.Int("hour"));
      if (it != hours.end()) it->second.*field += s.Int("n");
    }
  };
  add("SELECT at - at % 3600 AS hour, COUNT(*) AS n FROM views WHERE post = ?1 AND at >= ?2 AND at < ?3 "
      "GROUP BY hour",
      &Figures::views);
  add("SELECT created - created % 3600 AS hour, COUNT(*) AS n FROM likes WHERE post = ?1 AND created >= ?2 "
      "AND created < ?3 GROUP BY hour",
      &Figures::likes);
  add("SELECT created - created % 3600 AS hour, COUNT(*) AS n FROM reposts WHERE post = ?1 AND created >= ?2 "
      "AND created < ?3 GROUP BY hour",
      &Figures::reposts);
  // Replies are posts answering this one; removed replies are left out.
  add("SELECT created - created % 3600 AS hour, COUNT(*) AS n FROM posts WHERE reply_to = ?1 AND removed = 0 "
      "AND created >= ?2 AND created < ?3 GROUP BY hour",
      &Figures::replies);
  // Impressions come from boost_hours, keyed by the boost rather than the post. Only hours already
  // in the map are counted.
  auto s = c.Prepare("SELECT hour, impressions FROM boost_hours WHERE boost = ?1");
  s.Bind(1, b.id);
  while (s.Step()) {
    auto it = hours.find(s.Int("hour"));
    if (it != hours.end()) it->second.impressions += s.Int("impressions");
  }
  return hours;
}

// The start of a post's text on one line: what a listing of boosts shows.
std::string startOf(std::string_view text) {
  // Cutting code points rather than bytes keeps a multi-byte character whole. Only the first
  // kBoostText are kept, and line breaks and tabs become spaces.
  std::u32string runes = ToRunes(text);
  if (runes.size() > kBoostText) runes.resize(kBoostText);
  for (char32_t& r : runes)
    if (r == '\n' || r == '\t') r = ' ';
  return FromRunes(runes);
}

std::string boostRecord(Conn& c, const BoostRow& b, int64_t now) {
  std::string text;
  // Starts true, so a post row that no longer exists is treated like a removed post and gets empty
  // text.
  bool removed = true;
  {
    auto s = c.Prepare("SELECT text, removed FROM posts WHERE id = ?1");
    s.Bind(1, b.post);
    if (s.Step()) {
      removed = s.Int("removed") != 0;
      if (!removed) text = startOf(s.Text("text"));
    }
  }
  Figures sum;
  // Impressions are not summed here: the record uses the running total on the boost row.
  for (const auto& [hour, f] : hourly(c, b, now)) {
    sum.views += f.views;
    sum.likes += f.likes;
    sum.reposts += f.reposts;
    sum.replies += f.replies;
  }
  std::string out;
  Obj o(out);
  o.Int("id", b.id).Int("post", b.post).Str("kind", b.kind).Int("starts", b.starts).Int("ends", b.ends);
  // A boost of a deleted post stops with it.
  o.Bool("active", !removed && b.starts <= now && now < b.ends).Int("impressions", b.impressions);
  // The gained figures form their own object, nested under the key gained.
  Obj gained(o.Key("gained"));
  gained.Int("views", sum.views).Int("likes", sum.likes).Int("reposts", sum.reposts).Int("replies", sum.replies);
  gained.End();
  o.Str("text", text).End();
  return out;
}

// Formats the start of an hour as a UTC ISO 8601 time with zero minutes and seconds. The hour is
// the number of seconds since that day began, divided by kHour.
std::string hourText(int64_t t) {
  using namespace std::chrono;
  year_month_day d{sys_days{days{DayOf(t)}}};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:00:00Z", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()),
                static_cast<int>((t - DayOf(t) * kDay) / kHour));
  return buf;
}

// The boost of a user by id: 404 when there is none, 403 when it is another's.
Result<BoostRow> ownBoost(Conn& c, int64_t user, int64_t id) {
  auto s = c.Prepare("SELECT id, user, post, kind, starts, ends, impressions FROM boosts WHERE id = ?1");
  s.Bind(1, id);
  if (!s.Step()) return NotFound("no boost b" + std::to_string(id) + " : /boosts lists yours");
  BoostRow b = boostRow(s);
  if (b.user != user) return Forbidden("boost b" + std::to_string(id) + " is not yours : /boosts lists yours");
  return b;
}

}  // namespace

// Picks the running boost to show a viewer. It must not be on a removed post, on the viewer's own
// post, on a post or by an author the viewer has hidden, or on a post already in exclude. Ordering
// by impressions and then id puts the least-shown boost first, so running boosts take turns.
// Viewer 0 never gets one.
std::optional<Placement> PickBoost(Conn& c, int64_t viewer, int64_t now, const std::vector<int64_t>& exclude) {
  if (viewer == 0) return std::nullopt;
  std::unordered_set<int64_t> shown(exclude.begin(), exclude.end());
  auto s = c.Prepare(
      "SELECT b.id AS boost, b.post AS post FROM boosts b JOIN posts p ON p.id = b.post "
      "WHERE b.ends > ?2 AND b.starts <= ?2 AND p.removed = 0 AND p.author <> ?1 "
      "AND NOT EXISTS (SELECT 1 FROM hidden h WHERE h.user = ?1 AND (h.post = b.post OR h.author = p.author)) "
      "ORDER BY b.impressions, b.id");
  s.Bind(1, viewer).Bind(2, now);
  while (s.Step())
    if (!shown.count(s.Int("post"))) return Placement{s.Int("boost"), s.Int("post")};
  return std::nullopt;
}

std::string BoostedPage(View& v, std::vector<int64_t> ids, const Placement& placed, size_t size) {
  ids.erase(std::remove(ids.begin(), ids.end(), placed.post), ids.end());
  // The boosted post is taken out wherever it already was, then inserted at kBoostSlot, or at the
  // end of a shorter list. With five ids it becomes the third; with one id it becomes the second.
  ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(std::min(kBoostSlot, ids.size())), placed.post);
  if (ids.size() > size) ids.resize(size);
  std::string out = "[";
  for (int64_t id : ids) {
    std::string post = v.Post(id);
    if (post == "null") continue;
    // Only the boosted post gets the reason field, which is spliced in before its final brace.
    // This relies on v.Post returning a JSON object.
    if (id == placed.post) {
      post.pop_back();  // the record's closing brace
      post += ",\"reason\":\"Boosted\"}";
    }
    // A comma goes before every post but the first, judged by whether anything already follows the
    // opening bracket.
    if (out.size() > 1) out += ',';
    out += post;
  }
  return out + "]";
}

void CountImpression(Conn& c, int64_t boost, int64_t now) {
  // Two counters move together. One is the boost's total, which PickBoost orders by. The other is
  // the current hour's row, created at 1 on its first impression and incremented after that.
  c.Prepare("UPDATE boosts SET impressions = impressions + 1 WHERE id = ?1").Bind(1, boost).Run();
  c.Prepare(
       "INSERT INTO boost_hours (boost, hour, impressions) VALUES (?1, ?2, 1) "
       "ON CONFLICT (boost, hour) DO UPDATE SET impressions = impressions + 1")
      .Bind(1, boost)
      .Bind(2, now - now % kHour)
      .Run();
}

Result<std::string> Store::Boost(int64_t user, int64_t id) {
  const int64_t now = Now();
  return db_->Write([&](Conn& c) -> Result<std::string> {
    auto author = LivePost(c, id);
    if (!author) return author.error();
    // Only the author of a live post can boost it; an error from LivePost is passed on unchanged.
    if (*author != user) return Forbidden("you can only boost your own posts");
    {
      // A post whose boost has not yet ended is refused with 409, so this path never starts a
      // second running boost on the same post.
      auto s = c.Prepare("SELECT 1 AS running FROM boosts WHERE post = ?1 AND ends > ?2");
      s.Bind(1, id).Bind(2, now);
      if (s.Step())
        return Refuse(409, "already_boosted",
                      "post " + std::to_string(id) + " is already boosted : /boosts shows how it does");
    }
    Quota q = quotaOf(c, user, now);
    const char* kind = "monthly";
    // The monthly allowance is spent first, and a credit only once it is gone. q is adjusted in
    // memory, so the reply shows the counts after this boost without querying again.
    if (q.monthly_left > 0) {
      q.monthly_left--;
    } else if (q.credits > 0) {
      kind = "credit";
      q.credits--;
      c.Prepare("UPDATE boost_credits SET credits = credits - 1 WHERE user = ?1").Bind(1, user).Run();
    } else {
      // With nothing left the answer is 402, naming the first day of next month, when the monthly
      // count starts over.
      return Refuse(402, "no_boosts_left",
                    "no boosts left this month : the next ones come on " + DayText(nextMonth(now)));
    }
    c.Prepare("INSERT INTO boosts (user, post, kind, starts, ends) VALUES (?1, ?2, ?3, ?4, ?5)")
        .Bind(1, user)
        .Bind(2, id)
        .Bind(3, kind)
        .Bind(4, now)
        .Bind(5, now + kBoostHours * kHour)
        .Run();
    // The new row is rebuilt from the bound values and LastId rather than read back; impressions
    // start at 0.
    BoostRow b{c.LastId(), user, id, now, now + kBoostHours * kHour, 0, kind};
    std::string out;
    Obj(out).Raw("boost", boostRecord(c, b, now)).Raw("quota", quotaRecord(q)).End();
    return out;
  });
}

Result<std::string> Store::Boosts(int64_t user) {
  const int64_t now = Now();
  return db_->Read([&](Conn& c) -> Result<std::string> {
    std::vector<BoostRow> rows;
    {
      auto s = c.Prepare(
          "SELECT id, user, post, kind, starts, ends, impressions FROM boosts WHERE user = ?1 ORDER BY id DESC");
      s.Bind(1, user);
      while (s.Step()) rows.push_back(boostRow(s));
    }
    std::string list = "[";
    for (const auto& b : rows) {
      if (list.size() > 1) list += ',';
      list += boostRecord(c, b, now);
    }
    list += ']';
    std::string out;
    Obj(out).Raw("boosts", list).Raw("quota", QuotaRecord(c, user, now)).End();
    return out;
  });
}

Result<std::string> Store::BoostCSV(int64_t user, int64_t id) {
  const int64_t now = Now();
  return db_->Read([&](Conn& c) -> Result<std::string> {
    auto b = ownBoost(c, user, id);
    if (!b) return b.error();
    std::string out = "hour,impressions,views,likes,reposts,replies\n";
    // Writes one CSV line per hour, in ascending order because std::map sorts its keys. Hours
    // where every figure is 0 are included.
    for (const auto& [hour, f] : hourly(c, *b, now)) {
      out += hourText(hour);
      for (int64_t n : {f.impressions, f.views, f.likes, f.reposts, f.replies}) out += "," + std::to_string(n);
      out += '\n';
    }
    return out;
  });
}

Status Store::GrantBoosts(int64_t user, int64_t credits) {
  return db_
      ->Write([&](Conn& c) -> Result<bool> {
        // Adds the credits to the user's count, creating the row on the first grant.
        c.Prepare(
             "INSERT INTO boost_credits (user, credits) VALUES (?1, ?2) "
             "ON CONFLICT (user) DO UPDATE SET credits = credits + ?2")
            .Bind(1, user)
            .Bind(2, credits)
            .Run();
        return true;
      })
      .status();
}

}  // namespace quoll::server::store
