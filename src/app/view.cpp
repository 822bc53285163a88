// The post card and the pieces it is made of: context line, author line,
// text, poll, media lines, quoted post, counts and rule.
#include "app/view.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "api/client.h"
#include "api/records.h"
#include "app/handlers.h"
#include "app/history.h"
#include "app/refs.h"
#include "app/view_layout.h"
#include "base/text.h"
#include "ui/text.h"

namespace quoll::app {

namespace {

// Zero means no fixed time: clockNow then reads the real clock.
int64_t fixedNow = 0;

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The card's number in the nine columns before the author: right-aligned
// "[n]" and two spaces. Numbers too long for that give up spaces first, and
// only past one space does the column grow.
std::string numberColumn(const App& a, int64_t n) {
  // Worked sizes: 5 gives "[5]" with 4 spaces before and 2 after, nine columns; 12345 gives no
  // space before and 2 after; 1234567 gives "[1234567]" and one space, ten columns.
  std::string num = fmt::format("[{}]", n);
  int len = static_cast<int>(num.size());
  int pad = std::max(0, 7 - len);
  int gap = std::max(1, 9 - pad - len);
  return std::string(pad, ' ') + a.S.Accent(num) + std::string(gap, ' ');
}

// Every body line of a card goes through here, behind the nine-column indent.
void line(App& a, std::string_view s) {
  std::string out;
  out.reserve(indent.size() + s.size() + 1);
  out += indent;
  out += s;
  out += '\n';
  a.Print(out);
}

void printText(App& a, std::string_view text, int width, std::string_view prefix) {
  // The text is sanitized and wrapped to width, then each wrapped line is styled and printed
  // behind prefix.
  for (const std::string& l : ui::Wrap(Sanitize(text), width)) {
    std::string out(prefix);
    out += a.S.Rich(l);
    out += '\n';
    a.Print(out);
  }
}

void contextLine(App& a, const api::Post& p, bool pinned) {
  const ui::Style& s = a.S;
  // At most one context line: pinned wins over a repost, a repost over a boost, a boost over any
  // other reason.
  if (pinned)
    line(a, s.Dim(s.Icon("pin") + "  Pinned"));
  else if (p.Repost)
    line(a, s.Dim(s.Icon("repost") + "  @" + SanitizeLine(p.Repost->By.Username) + " reposted"));
  else if (p.Reason == "Boosted")
    line(a, s.Accent(s.Icon("trending")) + s.Dim("  Boosted"));
  else if (!p.Reason.empty())
    line(a, s.Dim(s.Icon("reason") + "  " + SanitizeLine(p.Reason)));
}

void authorLine(App& a, const api::Post& p, int64_t n, bool focus) {
  const ui::Style& s = a.S;
  std::string t = " · " + ui::Ago(p.Created, clockNow());
  if (p.Edited) t += " · edited";
  std::string out = numberColumn(a, n);
  // The focused form shows no status; the other form, from author(), adds the status truncated to
  // 30 characters.
  if (focus) {
    out += s.Bold(s.Accent(SanitizeLine(p.Author.Name)));
    if (p.Author.Premium) out += " " + s.Badge(p.Author.Accent);
    out += "  " + s.Handle(SanitizeLine(p.Author.Username));
  } else {
    out += author(a, p.Author);
  }
  out += s.Dim(t) + signatureTag(a, p) + "\n";
  a.Print(out);
}

void countsLine(App& a, const api::Post& p) {
  const ui::Style& s = a.S;
  const auto& c = p.Counts;
  // Without viewer data the post counts as neither liked nor reposted.
  bool liked = p.Viewer && p.Viewer->Liked;
  bool reposted = p.Viewer && p.Viewer->Reposted;
  std::string reposts = s.Icon("repost") + " " + ui::Count(c.Reposts);
  std::vector<std::string> pieces = {
      s.Dim(s.Icon("reply") + " " + ui::Count(c.Replies)),
      reposted ? s.Accent(reposts) : s.Dim(reposts),
      liked ? s.Accent(s.Icon("liked") + " " + ui::Count(c.Likes))
            : s.Dim(s.Icon("like") + " " + ui::Count(c.Likes)),
  };
  // Replies, reposts and likes always show, zero included; quotes and views only from 1.
  if (c.Quotes >= 1) pieces.push_back(s.Dim(s.Icon("quote") + " " + ui::Count(c.Quotes)));
  if (c.Views >= 1) pieces.push_back(s.Dim(s.Icon("views") + " " + ui::Count(c.Views)));
  line(a, fmt::format("{}", fmt::join(pieces, "      ")));
}

}  // namespace

int64_t clockNow() { return fixedNow ? fixedNow : ui::Now(); }
void fixClock(int64_t t) { fixedNow = t; }

bool showsExpiry(const api::Post& p, int64_t now) {
  return p.Expires && p.Viewer && p.Viewer->Mine && now < *p.Expires;
}

void printPost(App& a, const api::Post& p, bool focus, bool nested, bool pinned, bool last) {
  const ui::Style& s = a.S;
  // Tags and the author's handle are recorded, and the post numbered, even when it turns out
  // removed, so its number still shows.
  for (const std::string& tag : p.Tags) a.known.insert("#" + SanitizeLine(tag));
  if (!p.Author.Username.empty()) a.known.insert("@" + SanitizeLine(p.Author.Username));
  int64_t n = a.refs->Ref(p.ID);

  contextLine(a, p, pinned);
  // A removed post prints only its number and a notice: no author, text or counts.
  if (p.Removed) {
    a.Print(numberColumn(a, n) + s.Dim(s.Italic("This post was removed")) + "\n\n");
    if (!last) rule(a);
    return;
  }
  authorLine(a, p, n, focus);
  if (p.ReplyTo && !p.ReplyTo->Author.empty() && !nested)
    line(a, s.Dim("replying to ") + s.Accent("@" + SanitizeLine(p.ReplyTo->Author)));
  if (!p.Text.empty()) {
    a.Print("\n");
    printText(a, p.Text, a.textWidth(), indent);
  }
  if (p.Poll) {
    a.Print("\n");
    printPoll(a, p);
  }
  if (!p.Media.empty()) {
    a.Print("\n");
    printMedia(a, p, false);
  }
  if (p.Quote) {
    a.Print("\n");
    printQuote(a, *p.Quote);
  }
  a.Print("\n");
  countsLine(a, p);
  int64_t now = clockNow();
  // The expiry line shows on the viewer's own posts only, and only before the expiry time.
  if (showsExpiry(p, now))
    line(a, s.Dim(fmt::format("{}  media leave the server in {} · kept in /archive", s.Icon("expired"),
                              ui::In(*p.Expires, now))));
  a.Print("\n");
  if (!last) rule(a);
}

std::string author(const App& a, const api::User& u) {
  const ui::Style& s = a.S;
  std::string out = s.Name(SanitizeLine(u.Name));
  if (u.Premium) out += " " + s.Badge(u.Accent);
  out += "  " + s.Handle(SanitizeLine(u.Username));
  if (!u.Status.empty()) out += s.Dim("  · " + ui::Truncate(SanitizeLine(u.Status), 30));
  return out;
}

bool quoteShowsPost(const api::Post& q) {
  return !q.Removed && !q.Nested && !q.Author.Username.empty();
}

void printQuote(App& a, const api::Post& q) {
  const ui::Style& s = a.S;
  std::string bar = std::string(indent) + s.Faint("│") + "  ";
  if (q.Removed) {
    a.Print(bar + s.Dim(s.Italic("The quoted post was removed")) + "\n");
    return;
  }
  // A quote marked Nested, or with no author handle, prints one line pointing to /thread with the
  // quoted post's ID.
  if (!quoteShowsPost(q)) {
    a.Print(bar + s.Dim(fmt::format("quotes another post · /thread {}", q.ID)) + "\n");
    return;
  }
  // The quoted post gets a number of its own, so commands can name it.
  a.Print(bar + author(a, q.Author) + s.Dim(" · " + ui::Ago(q.Created, clockNow())) + "  " +
          s.Accent(fmt::format("[{}]", a.refs->Ref(q.ID))) + "\n");
  // The bar adds three columns (the "│" and two spaces) to the indent, hence width minus 3.
  printText(a, q.Text, a.textWidth() - 3, bar);
  for (const api::Media& m : q.Media) a.Print(bar + s.Dim(mediaLabel(a, m)) + "\n");
}

std::string mediaLabel(const App& a, const api::Media& m) {
  const ui::Style& s = a.S;
  if (m.Expired) return s.Icon("expired") + "  " + SanitizeLine(m.Kind) + " expired (72 h on free accounts)";
  if (m.GIF) {
    std::string via = m.Source && !m.Source->Name.empty() ? " · via " + SanitizeLine(m.Source->Name) : "";
    return fmt::format("{}  GIF{}", s.Icon("video"), via);
  }
  if (m.Kind == "video") {
    // Whole seconds, rounded; a nonsense duration counts as none.
    double d = std::isfinite(m.Duration) ? std::clamp(m.Duration + 0.5, 0.0, 1e12) : 0.0;
    auto total = static_cast<int64_t>(d);
    return fmt::format("{}  video {}:{:02}{}", s.Icon("video"), total / 60, total % 60,
                       m.Audio ? "  " + s.Icon("sound") : "");
  }
  std::string out = s.Icon("image") + "  image";
  if (!m.Alt.empty()) out += " · " + ui::Truncate(SanitizeLine(m.Alt), 50);
  return out;
}

void rule(App& a) {
  // A negative text width draws an empty rule rather than failing.
  line(a, a.S.Faint(repeat("─", std::max(0, a.textWidth()))));
  a.Print("\n");
}

void printPoll(App& a, const api::Post& p) {
  const ui::Style& s = a.S;
  const api::Poll& poll = *p.Poll;
  // Narrow terminals get no bar rather than a negative one.
  int b = std::max(0, std::min(a.textWidth() - 20, 30));
  for (size_t i = 0; i < poll.Options.size(); ++i) {
    const api::PollOption& o = poll.Options[i];
    double x = poll.Total < 1 ? 0.0 : static_cast<double>(o.Votes) / static_cast<double>(poll.Total);
    x = std::clamp(x, 0.0, 1.0);
    // Blocks round to nearest: 1 vote of 7 with b = 30 gives 4.29 + 0.5, so 4 blocks; spaces pad
    // the rest to b so the percentages line up.
    int blocks = std::min(b, static_cast<int>(x * b + 0.5));
    std::string bar = repeat("█", blocks) + std::string(b - blocks, ' ');
    // Voted is a 0-based index, while the printed number is i + 1, the number /vote takes.
    bool chosen = poll.Voted && *poll.Voted == static_cast<int64_t>(i);
    std::string mark = chosen ? s.Accent(s.Icon("check")) + " " : "  ";
    line(a, mark + s.Dim(std::to_string(i + 1)) + " " + (chosen ? s.Accent(bar) : s.Dim(bar)) + " " +
                s.Text(fmt::format("{:3.0f} %  {}", 100 * x, SanitizeLine(o.Label))));
  }
  std::string hint;
  // The vote hint appears only on an open poll the viewer has not voted in, while logged in.
  if (!poll.Closed && !poll.Voted && a.Config.LoggedIn())
    hint = fmt::format(" · /vote {} <1-{}>", a.refs->Ref(p.ID), poll.Options.size());
  std::string ends = poll.Closed ? "closed" : "ends in " + ui::In(poll.Ends, clockNow());
  line(a, s.Dim(fmt::format("{} · {}{}", ui::Plural(poll.Total, "vote", "votes"), ends, hint)));
}

bool galleryLine(const std::vector<api::Media>& media) {
  // Several media with a live image first collapse into one summary line pointing to /view.
  return media.size() > 1 && media[0].Kind == "image" && !media[0].Expired;
}

// Pictures are not drawn yet: every image mode prints the caption lines that
// the "off" mode prints.
void printMedia(App& a, const api::Post& p, bool /*large*/) {
  const ui::Style& s = a.S;
  int64_t n = a.refs->Ref(p.ID);
  if (galleryLine(p.Media)) {
    line(a, s.Dim(fmt::format("{}  {} images · /view {}", s.Icon("image"), p.Media.size(), n)));
    return;
  }
  for (size_t i = 0; i < p.Media.size(); ++i) {
    const api::Media& m = p.Media[i];
    if (i > 0) a.Print("\n");
    if (m.Expired) {
      line(a, s.Dim(mediaLabel(a, m)));
      continue;
    }
    // Videos point to /play, every other kind to /view, with the post's number.
    std::string hint = fmt::format(" · /{} {}", m.Kind == "video" ? "play" : "view", n);
    line(a, s.Dim(mediaLabel(a, m) + hint));
  }
}

void header(App& a, std::string_view title) {
  a.Print("\n   " + a.S.Accent("▍") + " " + a.S.Bold(a.S.Text(SanitizeLine(title))) + "\n\n\n");
}

void renderPosts(App& a, const std::vector<api::Post>& posts, bool report) {
  // Posts are not fetched again when a screen is shown anew; the first post
  // of every screen is kept for the pager's back key.
  std::vector<size_t> starts = {0};
  // Each post ID is reported once, even when Back shows it again.
  std::vector<int64_t> shown;
  for (size_t i = 0; i < posts.size();) {
    int screens = a.page.screens;
    Go go = pause(a, postHeight(a, posts[i], false, false, false, false));
    if (go == Go::Stop) break;
    // starts ends with the current screen's first post; Back drops it and returns to the previous
    // screen's first post (screen 0 stays), resets the screen count, and clears the terminal with
    // "\x1b[2J\x1b[H".
    if (go == Go::Back) {
      if (starts.size() > 1) starts.pop_back();
      i = starts.back();
      a.page.screens = static_cast<int>(starts.size()) - 1;
      a.Print("\x1b[2J\x1b[H");
      continue;
    }
    // pause raising the screen count means this post opens a new screen.
    if (a.page.screens > screens) starts.push_back(i);
    printPost(a, posts[i]);
    if (std::find(shown.begin(), shown.end(), posts[i].ID) == shown.end()) shown.push_back(posts[i].ID);
    ++i;
  }
  a.refs->Save();
  if (report) a.signal("view", shown);
}

Status cmdView(App& a, const Call& c) {
  auto id = a.post(c, 0);
  if (!id) return id.error();
  auto p = a.API->Post(*id);
  if (!p) return p.error();
  if (p->Media.empty()) return Error("this post has no media");
  // A video as first media hands the whole command to the /play handler.
  if (p->Media[0].Kind == "video") return cmdPlay(a, c);
  a.Print("\n");
  printMedia(a, *p, true);
  a.refs->Save();  // the lines name the post by its number
  a.signal("open", {p->ID});
  return Ok();
}

// Device signatures are not checked yet, so no card carries a mark.
std::string signatureTag(App&, const api::Post&) { return ""; }

}  // namespace quoll::app
