// Boosts and statistics: promoting one's own posts, seeing how posts did,
// and the CSV files of both.
#include "app/promotion.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include <fmt/format.h>

#include "api/client.h"
#include "app/app.h"
#include "app/card.h"
#include "app/commands.h"
#include "app/lists.h"
#include "base/files.h"
#include "base/text.h"
#include "ui/text.h"

namespace quoll::app {
namespace {

// A decimal integer, the whole text.
std::optional<int64_t> decimal(std::string_view s) {
  int64_t v = 0;
  // from_chars accepts a leading minus but not a plus, and stops at the first non-digit, so "-7"
  // parses as -7 while "7x" and "+7" fail the end check; callers decide what to do with negatives.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// "Tue 18:30" in local time, with English day names whatever the locale.
std::string weekdayTime(int64_t t) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  // tm_wday counts from Sunday as 0, which is the order of the table; hours and minutes are padded
  // to two digits, so 9:05 on a Tuesday prints "Tue 09:05".
  return fmt::format("{} {:02d}:{:02d}", days[tm.tm_wday % 7], tm.tm_hour, tm.tm_min);
}

// Files handed to the user: readable by others, replaced whole.
Status writeExport(const std::string& name, std::string_view data) {
  // The file gets mode 0644 so other users can read an export; Refs::Save passes no modes, and its
  // file comes out owner-only, as the refs test checks.
  return WriteFileAtomic(name, data, 0644, 0755);
}

// A CSV field that came from the server as one line: a line break or another
// control character in it would split or garble the record, so they go.
std::string oneLine(std::string_view s) {
  std::string out;
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) out += ch;
  return out;
}

Status boostPost(App& a, const Call& c) {
  // Argument 0 is read as a post reference by App::post; its errors, which are the Refs::Resolve
  // messages, are returned unchanged before any request is sent.
  auto id = a.post(c, 0);
  if (!id) return id.error();
  auto r = a.session.API->BoostPost(*id);
  if (!r) return r.error();
  a.Done("Boosted until {} {}", weekdayTime(r->Boost.Ends),
         a.S.Dim(fmt::format("· {} left this month, {} bought", r->Quota.MonthlyLeft, r->Quota.Credits)));
  return Ok();
}

Status listBoosts(App& a) {
  auto r = a.session.API->Boosts();
  if (!r) return r.error();
  header(a, a.S.Icon(ui::Icon::trending) + "  Boosts");
  a.Print(boostsBlock(a, *r));
  // The hint names the first boost of the list with the "b" prefix that exportBoost strips again.
  if (!r->Boosts.empty())
    a.Info("/boost export b{} to get it hour by hour (CSV)", r->Boosts.front().ID);
  else
    a.Info("/boost <n> shows one of your posts to more people for {} h, labelled « Boosted »", r->Quota.Hours);
  return Ok();
}

Status exportBoost(App& a, const Call& c) {
  std::string typed = c.Arg(1);
  std::string_view digits = typed;
  // Both "b3" and "3" name boost 3; a bare "b" leaves no digits, so decimal fails and the usage
  // error is returned.
  if (StartsWith(digits, "b")) digits.remove_prefix(1);
  auto id = decimal(digits);
  if (!id) return Error("which boost ? /boosts lists them : /boost export b3 [file.csv]");
  auto csv = a.session.API->BoostCSV(*id);
  if (!csv) return csv.error();
  // Argument 1 is the boost, so a third argument is the file name, used as typed; otherwise "b3"
  // writes quoll-boost-3.csv in the current directory.
  std::string name = c.Args.size() > 2 ? c.Args[2] : fmt::format("quoll-boost-{}.csv", *id);
  if (auto err = writeExport(name, *csv)) return err;
  // The name was typed by the user and is echoed, so it is passed through SanitizeLine before
  // printing.
  a.Done("Boost numbers written to {}", SanitizeLine(name));
  return Ok();
}

// One figure of the statistics: the count, then its label.
std::string figure(const ui::Style& s, int64_t value, std::string_view label) {
  // Padding is applied to the plain text before styling, so escape codes do not count: each figure
  // takes 8 plus 14 cells, and three figures line up in columns.
  return s.Bold(s.Text(fmt::format("{:<8}", ui::Count(value)))) + s.Dim(fmt::format("{:<14}", label));
}

}  // namespace

StatsArgs ParseStatsArgs(const std::vector<std::string>& args) {
  StatsArgs r;
  // "export" counts only as the first word, so "7 export" is a plain view of 7 days.
  r.Export = !args.empty() && ToLower(args[0]) == "export";
  for (size_t i = r.Export ? 1 : 0; i < args.size(); ++i) {
    // Every number overwrites Days and, after "export", every other word overwrites File, so the
    // last of each wins.
    if (auto n = decimal(args[i])) {
      r.Days = *n;
    } else if (r.Export) {
      r.File = args[i];
    }
  }
  // Runs after the loop, so any final value other than 7 or 90 becomes 30: "export 7 14" gives 30,
  // and so do 0 and -7.
  if (r.Days != 7 && r.Days != 90) r.Days = 30;
  // The default name uses the days after clamping, e.g. "export 14" writes quoll-stats-30d.csv.
  if (r.Export && r.File.empty()) r.File = fmt::format("quoll-stats-{}d.csv", r.Days);
  return r;
}

std::string StatsCSV(const api::Stats& st) {
  // Three sections separated by empty lines: daily views, one totals row whose first column is
  // left empty under "total", and the best posts.
  std::string out = "day,views\n";
  for (const api::StatsDay& d : st.Daily) out += fmt::format("{},{}\n", oneLine(d.Day), d.Views);
  const api::StatsTotals& t = st.Totals;
  out += "\ntotal,posts,views,likes,reposts,replies,quotes,new_followers\n";
  out += fmt::format(",{},{},{},{},{},{},{}\n", t.Posts, t.Views, t.Likes, t.Reposts, t.Replies, t.Quotes,
                     t.NewFollowers);
  out += "\ntop post,url,views,likes,reposts,replies\n";
  // Post text is truncated to 60 cells and then quoted, so commas, quotes and control characters
  // stay inside one field; the URL only loses its control bytes.
  for (const api::Post& p : st.Top)
    out += fmt::format("{},{},{},{},{},{}\n", Quote(ui::Truncate(p.Text, 60)), oneLine(p.URL), p.Counts.Views,
                       p.Counts.Likes, p.Counts.Reposts, p.Counts.Replies);
  return out;
}

Block boostsBlock(App& a, const api::BoostList& list) {
  const ui::Style& s = a.S;
  const std::string margin(indent);
  Block b;
  b.Line(margin + s.Text(std::to_string(list.Quota.MonthlyLeft)) + s.Dim(" left this month   ") +
         s.Text(std::to_string(list.Quota.Credits)) + s.Dim(" bought"));
  b.Blank();
  for (const api::Boost& x : list.Boosts) {
    // A running boost shows the time left until Ends, an ended one the time since it; both are
    // measured from App::Now.
    std::string state = x.Active ? s.Accent("running") + s.Dim(", ends in " + ui::In(x.Ends, a.Now()))
                                 : s.Dim("ended " + ui::Ago(x.Ends, a.Now()));
    // A key the server left out counts as 0, so a boost that gained only likes shows "+0 views".
    auto gained = [&](const char* key) {
      auto it = x.Gained.find(key);
      return it == x.Gained.end() ? int64_t{0} : it->second;
    };
    b.Line(margin + s.Accent(fmt::format("b{}", x.ID)) + "   " + state + s.Dim(fmt::format("   #{}", x.Post)));
    // Sanitized before truncation, so the cut is measured on the text as printed; at a text width
    // of 27 the line holds 26 characters and the ellipsis.
    b.Line(margin + s.Muted(ui::Truncate(Sanitize(x.Text), a.textWidth())));
    b.Line(margin + s.Dim(fmt::format("{} impressions · +{} views · +{} likes · +{} reposts · +{} replies",
                                      ui::Count(x.Impressions), gained("views"), gained("likes"),
                                      gained("reposts"), gained("replies"))));
    b.Blank();
  }
  return b;
}

Block statsBlock(App& a, const api::Stats& st) {
  const ui::Style& s = a.S;
  const std::string margin(indent);
  const api::StatsTotals& t = st.Totals;
  Block b;
  b.Line(margin + figure(s, t.Views, "views") + figure(s, t.Likes, "likes") + figure(s, t.Reposts, "reposts"));
  b.Line(margin + figure(s, t.Replies, "replies") + figure(s, t.Posts, "posts") +
         figure(s, t.NewFollowers, "new followers"));
  if (st.EngagementRate) {
    b.Blank();
    // The rate is a fraction printed as a percentage with one decimal: 0.0456 shows as "4.6 %".
    b.Line(margin + s.Dim("engagement ") + s.Accent(fmt::format("{:.1f} %", 100 * *st.EngagementRate)) +
           s.Dim(" of the views"));
  }
  // The chart shows the last days that fit; the dates under it are still
  // the first and last of the whole period.
  std::vector<int64_t> values;
  for (const api::StatsDay& d : st.Daily) values.push_back(d.Views);
  const size_t width = static_cast<size_t>(std::max(1, a.textWidth()));
  // At least one value is kept; with 90 days and a text width of 60, the first 30 days are dropped
  // and the chart scales to the last 60 only.
  if (values.size() > width) values.erase(values.begin(), values.end() - static_cast<std::ptrdiff_t>(width));
  b.Blank();
  b.Line(margin + s.Accent(ui::Sparkline(values)));
  if (!st.Daily.empty()) {
    std::string first = SanitizeLine(st.Daily.front().Day), last = SanitizeLine(st.Daily.back().Day);
    // The gap puts the last date under the end of the chart: 60 values with dates "d1" and "d90"
    // leave 60 - 2 - 3 = 55 spaces; at least one space always separates the two dates.
    int64_t gap = static_cast<int64_t>(values.size()) - CellWidth(first) - CellWidth(last);
    b.Line(margin + s.Dim(first + std::string(static_cast<size_t>(std::max<int64_t>(1, gap)), ' ') + last));
  }
  return b;
}

Status cmdBoost(App& a, const Call& c) {
  if (auto err = a.requireLogin()) return err;
  std::string first = ToLower(c.Arg(0));
  // No argument or "list" shows the listing, "export" or "csv" writes a file, and any other first
  // word is taken as a post to boost.
  if (first.empty() || first == "list") return listBoosts(a);
  if (first == "export" || first == "csv") return exportBoost(a, c);
  return boostPost(a, c);
}

Status cmdStats(App& a, const Call& c) {
  if (auto err = a.requireLogin()) return err;
  StatsArgs args = ParseStatsArgs(c.Args);
  // The period comes from ParseStatsArgs and is always 7, 30 or 90.
  auto st = a.session.API->Stats(args.Days);
  if (!st) return st.error();
  if (args.Export) {
    if (auto err = writeExport(args.File, StatsCSV(*st))) return err;
    a.Done("Stats of {} days written to {}", args.Days, SanitizeLine(args.File));
    return Ok();
  }
  // The header uses the period the server reports, not the one that was asked for.
  header(a, fmt::format("Stats · {} days", st->Days));
  a.Print(statsBlock(a, *st));
  if (!st->Top.empty()) {
    list(a, "Your best posts");
    printPosts(a, st->Top);
  }
  return Ok();
}

}  // namespace quoll::app
