// The post card and the pieces it is made of: context line, author line,
// text, poll, media block, quoted post, counts and rule.
#include "app/card.h"

#include <algorithm>

#include <fmt/format.h>

#include "api/records.h"
#include "app/app.h"
#include "app/media.h"
#include "base/text.h"
#include "ui/text.h"

namespace quoll::app {

namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string indented(std::string_view s) {
  std::string out;
  out.reserve(indent.size() + s.size());
  out += indent;
  out += s;
  return out;
}

// The card's number in the nine columns before the author: right-aligned
// "[n]" and two spaces. Numbers too long for that give up spaces first, and
// only past one space does the column grow.
std::string numberColumn(const App& a, int64_t n) {
  std::string num = fmt::format("[{}]", n);
  int len = static_cast<int>(num.size());
  int pad = std::max(0, 7 - len);
  int gap = std::max(1, 9 - pad - len);
  return std::string(pad, ' ') + a.S.Accent(num) + std::string(gap, ' ');
}

// Post text wrapped to `width`, each line rich and after `prefix`.
void text(const App& a, Block& b, std::string_view t, int width, std::string_view prefix) {
  for (const std::string& l : ui::Wrap(Sanitize(t), width)) b.Line(std::string(prefix) + a.S.Rich(l));
}

void contextLine(const App& a, Block& b, const api::Post& p, bool pinned) {
  const ui::Style& s = a.S;
  if (pinned)
    b.Line(indented(s.Dim(s.Icon(ui::Icon::pin) + "  Pinned")));
  else if (p.Repost)
    b.Line(indented(s.Dim(s.Icon(ui::Icon::repost) + "  @" + SanitizeLine(p.Repost->By.Username) + " reposted")));
  else if (p.Reason == "Boosted")
    b.Line(indented(s.Accent(s.Icon(ui::Icon::trending)) + s.Dim("  Boosted")));
  else if (!p.Reason.empty())
    b.Line(indented(s.Dim(s.Icon(ui::Icon::reason) + "  " + SanitizeLine(p.Reason))));
}

std::string authorLine(App& a, const api::Post& p, int64_t n, bool focus) {
  const ui::Style& s = a.S;
  std::string t = " · " + ui::Ago(p.Created, a.Now());
  if (p.Edited) t += " · edited";
  std::string out = numberColumn(a, n);
  if (focus) {
    out += s.Bold(s.Accent(SanitizeLine(p.Author.Name)));
    if (p.Author.Premium) out += " " + s.Badge(p.Author.Accent);
    out += "  " + s.Handle(SanitizeLine(p.Author.Username));
  } else {
    out += author(a, p.Author);
  }
  return out + s.Dim(t) + signatureTag(a, p);
}

std::string countsLine(const App& a, const api::Post& p) {
  const ui::Style& s = a.S;
  const auto& c = p.Counts;
  bool liked = p.Viewer && p.Viewer->Liked;
  bool reposted = p.Viewer && p.Viewer->Reposted;
  std::string reposts = s.Icon(ui::Icon::repost) + " " + ui::Count(c.Reposts);
  std::vector<std::string> pieces = {
      s.Dim(s.Icon(ui::Icon::reply) + " " + ui::Count(c.Replies)),
      reposted ? s.Accent(reposts) : s.Dim(reposts),
      liked ? s.Accent(s.Icon(ui::Icon::liked) + " " + ui::Count(c.Likes))
            : s.Dim(s.Icon(ui::Icon::like) + " " + ui::Count(c.Likes)),
  };
  if (c.Quotes >= 1) pieces.push_back(s.Dim(s.Icon(ui::Icon::quote) + " " + ui::Count(c.Quotes)));
  if (c.Views >= 1) pieces.push_back(s.Dim(s.Icon(ui::Icon::views) + " " + ui::Count(c.Views)));
  return indented(fmt::format("{}", fmt::join(pieces, "      ")));
}

// The quoted post inside a card, each line behind a bar.
Block quoteBlock(App& a, const api::Post& q) {
  const ui::Style& s = a.S;
  Block b;
  std::string bar = std::string(indent) + s.Faint("│") + "  ";
  if (q.Removed) return b.Line(bar + s.Dim(s.Italic("The quoted post was removed")));
  // A quote of a quote, or one without its author, shows as a single line.
  if (q.Nested || q.Author.Username.empty())
    return b.Line(bar + s.Dim(fmt::format("quotes another post · /thread #{}", q.ID)));
  b.Line(bar + author(a, q.Author) + s.Dim(" · " + ui::Ago(q.Created, a.Now())) + "  " +
         s.Accent(fmt::format("[{}]", a.refs.Ref(q.ID))));
  text(a, b, q.Text, a.textWidth() - 3, bar);
  for (const api::Media& m : q.Media) b.Line(bar + s.Dim(mediaLabel(a, m)));
  return b;
}

}  // namespace

Block card(App& a, const api::Post& p, const CardOptions& o) {
  const ui::Style& s = a.S;
  for (const std::string& tag : p.Tags) a.known.insert("#" + SanitizeLine(tag));
  if (!p.Author.Username.empty()) a.known.insert("@" + SanitizeLine(p.Author.Username));
  int64_t n = a.refs.Ref(p.ID);

  Block b;
  contextLine(a, b, p, o.pinned);
  if (p.Removed) {
    b.Line(numberColumn(a, n) + s.Dim(s.Italic("This post was removed"))).Blank();
    if (!o.last) b.Append(rule(a));
    return b;
  }
  b.Line(authorLine(a, p, n, o.focus));
  if (p.ReplyTo && !p.ReplyTo->Author.empty() && !o.nested)
    b.Line(indented(s.Dim("replying to ") + s.Accent("@" + SanitizeLine(p.ReplyTo->Author))));
  if (!p.Text.empty()) text(a, b.Blank(), p.Text, a.textWidth(), indent);
  if (p.Poll) b.Blank().Append(pollBlock(a, p));
  if (!p.Media.empty()) b.Blank().Append(mediaBlock(a, p, false));
  if (p.Quote) b.Blank().Append(quoteBlock(a, *p.Quote));
  b.Blank().Line(countsLine(a, p));
  int64_t now = a.Now();
  // The viewer's own posts say when their media leave the server.
  if (p.Expires && p.Viewer && p.Viewer->Mine && now < *p.Expires)
    b.Line(indented(s.Dim(fmt::format("{}  media leave the server in {} · kept in /archive", s.Icon(ui::Icon::expired),
                                      ui::In(*p.Expires, now)))));
  b.Blank();
  if (!o.last) b.Append(rule(a));
  return b;
}

void printPost(App& a, const api::Post& p, const CardOptions& o) { a.Print(card(a, p, o)); }

std::string author(const App& a, const api::User& u) {
  const ui::Style& s = a.S;
  std::string out = s.Name(SanitizeLine(u.Name));
  if (u.Premium) out += " " + s.Badge(u.Accent);
  out += "  " + s.Handle(SanitizeLine(u.Username));
  if (!u.Status.empty()) out += s.Dim("  · " + ui::Truncate(SanitizeLine(u.Status), 30));
  return out;
}

Block rule(const App& a) {
  Block b;
  return b.Line(indented(a.S.Faint(repeat("─", std::max(0, a.textWidth()))))).Blank();
}

Block pollBlock(App& a, const api::Post& p) {
  const ui::Style& s = a.S;
  const api::Poll& poll = *p.Poll;
  Block b;
  // Narrow terminals get no bar rather than a negative one.
  int w = std::max(0, std::min(a.textWidth() - 20, 30));
  for (size_t i = 0; i < poll.Options.size(); ++i) {
    const api::PollOption& o = poll.Options[i];
    double x = poll.Total < 1 ? 0.0 : static_cast<double>(o.Votes) / static_cast<double>(poll.Total);
    x = std::clamp(x, 0.0, 1.0);
    int blocks = std::min(w, static_cast<int>(x * w + 0.5));
    std::string bar = repeat("█", blocks) + std::string(w - blocks, ' ');
    bool chosen = poll.Voted && *poll.Voted == static_cast<int64_t>(i);
    std::string mark = chosen ? s.Accent(s.Icon(ui::Icon::check)) + " " : "  ";
    b.Line(indented(mark + s.Dim(std::to_string(i + 1)) + " " + (chosen ? s.Accent(bar) : s.Dim(bar)) + " " +
                    s.Text(fmt::format("{:3.0f} %  {}", 100 * x, SanitizeLine(o.Label)))));
  }
  std::string hint;
  if (!poll.Closed && !poll.Voted && a.session.LoggedIn())
    hint = fmt::format(" · /vote {} <1-{}>", a.refs.Ref(p.ID), poll.Options.size());
  std::string ends = poll.Closed ? "closed" : "ends in " + ui::In(poll.Ends, a.Now());
  b.Line(indented(s.Dim(fmt::format("{} · {}{}", ui::Plural(poll.Total, "vote", "votes"), ends, hint))));
  return b;
}

}  // namespace quoll::app
