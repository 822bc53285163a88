// Profiles and lists of people: /user with the profile block and its posts,
// /follow and /unfollow, /followers and /follows.
#include "app/people.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "api/client.h"
#include "app/app.h"
#include "app/play.h"
#include "app/card.h"
#include "app/commands.h"
#include "app/lists.h"
#include "app/media.h"
#include "base/text.h"
#include "render/render.h"
#include "term/term.h"
#include "ui/text.h"

namespace quoll::app {

namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// localtime_r uses the local time zone, so the dates printed depend on it.
std::tm localTime(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

// "March 2024".
std::string monthYear(int64_t t) {
  std::tm tm = localTime(t);
  // tm_mon runs from 0 to 11 and indexes kMonths. tm_year counts from 1900.
  return fmt::format("{} {}", kMonths[tm.tm_mon], tm.tm_year + 1900);
}

// "Mar 7 2024".
std::string shortDate(int64_t t) {
  std::tm tm = localTime(t);
  // The month's first three letters and an unpadded day, as in "Mar 7 2024".
  return fmt::format("{} {} {}", std::string_view(kMonths[tm.tm_mon]).substr(0, 3), tm.tm_mday, tm.tm_year + 1900);
}

std::string relation(const api::User& u) {
  if (!u.Viewer) return "";
  // Both flags are tested before either one alone, so a mutual follow wins. No viewer, or a viewer
  // with neither flag as on one's own profile, gives "".
  if (u.Viewer->Following && u.Viewer->FollowedBy) return "you follow each other";
  if (u.Viewer->Following) return "following";
  if (u.Viewer->FollowedBy) return "follows you";
  return "";
}

std::string linkLine(const ui::Style& s, const api::UserLink& link) {
  std::string_view url = link.URL;
  if (StartsWith(url, "https://")) url.remove_prefix(8);
  if (StartsWith(url, "http://")) url.remove_prefix(7);
  // The remote URL goes through SanitizeLine before it is printed. The escape test checks that no
  // ESC byte gets through.
  std::string shown = SanitizeLine(url);
  if (link.Verified)
    return s.Accent(s.Icon(ui::Icon::check) + "  ") + "\x1b[4m" + s.Text(shown) + "\x1b[24m" + s.Dim("  verified");
  return s.Dim(s.Icon(ui::Icon::link) + "  " + shown + "  (not verified : add rel=\"me\" there)");
}

}  // namespace

std::string prettyShort(std::string_view fp) {
  std::u32string runes = ToRunes(fp);
  // Counts in runes, so an accented letter counts as one. At most 16 are kept.
  if (runes.size() > 16) runes.resize(16);
  std::string out;
  // Emits whole groups of four only. With 10 runes, "IJ" is dropped ("ABCD EFGH …"). With fewer
  // than 4 the groups are empty and the result is " …".
  for (size_t i = 0; i + 4 <= runes.size(); i += 4) {
    if (!out.empty()) out += ' ';
    out += FromRunes(runes.substr(i, 4));
  }
  return out + " …";
}

std::vector<std::string> profileLines(const App& a, const api::User& u) {
  const ui::Style& s = a.S;
  std::vector<std::string> lines;
  // Name and handle go through SanitizeLine. Premium users get the badge in their accent after the
  // name.
  std::string name = s.Name(SanitizeLine(u.Name));
  if (u.Premium) name += "  " + s.Badge(u.Accent);
  lines.push_back(name);
  std::string handle = s.Dim("@" + SanitizeLine(u.Username));
  if (std::string rel = relation(u); !rel.empty()) handle += s.Dim("  ·  ") + s.Accent(rel);
  lines.push_back(handle);
  if (!u.Status.empty()) lines.push_back(s.Accent("● ") + s.Text(SanitizeLine(u.Status)));
  // An empty line separates the name, handle and status from the bio.
  lines.emplace_back();
  if (!u.Bio.empty()) {
    // The bio wraps at four cells less than the text width (27 → 23), and each wrapped line is
    // styled by s.Rich.
    for (const std::string& l : ui::Wrap(Sanitize(u.Bio), a.textWidth() - 4)) lines.push_back(s.Rich(l));
    lines.emplace_back();
  }
  // The three counts go on one line, each shortened by ui::Count: 1500 becomes "1.5k".
  lines.push_back(s.Bold(s.Text(ui::Count(u.Counts.Posts))) + s.Dim(" posts     ") +
                  s.Bold(s.Text(ui::Count(u.Counts.Followers))) + s.Dim(" followers     ") +
                  s.Bold(s.Text(ui::Count(u.Counts.Following))) + s.Dim(" following"));
  lines.push_back(s.Dim(s.Icon(ui::Icon::calendar) + "  joined " + monthYear(u.Created)));
  if (u.Link) lines.push_back(linkLine(s, *u.Link));
  if (!u.KeyFP.empty()) lines.push_back(s.Dim(s.Icon(ui::Icon::lock) + "  messages key " + prettyShort(SanitizeLine(u.KeyFP))));
  // The plan line appears only while PremiumUntil lies after a.Now(). A date that has passed is
  // left out.
  if (u.PremiumUntil && *u.PremiumUntil > a.Now())
    lines.push_back(s.Dim(s.Icon(ui::Icon::premium) + "  Premium until " + shortDate(*u.PremiumUntil)));
  return lines;
}

namespace {

// The banner over the profile, as wide as the text under it; nothing when it
// does not load.
Block bannerBlock(App& a, const api::Media& banner) {
  // The banner width is the smaller of the screen width less 4 and the text width plus 9, less 2.
  // With 80 columns and text width 67, that is min(76, 76) − 2 = 74.
  int g = std::min(a.Size().first - 4, a.textWidth() + 9) - 2;
  // A terminal too narrow to give one cell draws no banner.
  if (g < 1) return {};
  auto picture = loadImage(a, imagePath(a, g, banner));
  if (!picture) return {};
  // The fourth argument is g / 5, but never less than 4. A blank line follows the banner.
  return imageBlock(a, **picture, g, std::max(g / 5, 4), 2).Blank();
}

// The profile picture in 14 x 7 cells with the lines on its right: beside a
// drawn picture the lines start at column 21 on the rows it covers; beside
// character cells they follow the picture's rows, padded to 14 cells.
Block besidePicture(App& a, const render::Image& picture, const std::vector<std::string>& lines) {
  constexpr int kCols = 14, kRows = 7;
  render::Frame f = a.Renderer()->Render(picture, kCols, kRows);
  Block b;
  // A non-empty Blob means a graphics protocol frame. It is drawn once, then the cursor moves up
  // f.Rows rows. The Raw chunk counts −f.Rows, so the block's height counts those rows only once.
  if (!f.Blob.empty()) {
    b.Picture("  ", Graphic{std::move(f.Blob), f.Rows, kCols});
    b.Raw(fmt::format("\x1b[{}A", f.Rows), -f.Rows);
    // Covers the taller of the picture and the lines. Each row jumps to column 21 and clears the
    // rest of the row. When the picture is taller, the extra empty rows bring the cursor down
    // under it.
    size_t n = std::max(static_cast<size_t>(f.Rows), lines.size());
    for (size_t i = 0; i < n; ++i) b.Line(fmt::format("\x1b[21G{}\x1b[K", i < lines.size() ? lines[i] : ""));
    return b;
  }
  size_t n = std::max(f.Lines.size(), lines.size());
  for (size_t i = 0; i < n; ++i) {
    std::string cell = i < f.Lines.size() ? f.Lines[i] : "";
    // Pads each character row to 14 cells of display width, so the lines beside it all start 20
    // columns in: 2 + 14 + 4.
    cell += std::string(static_cast<size_t>(std::max(0, kCols - term::Width(cell))), ' ');
    b.Line("  " + cell + "    " + (i < lines.size() ? lines[i] : ""));
  }
  return b;
}

}  // namespace

namespace {

// The profile's lines after two spaces, beside the still of its picture when
// it has one that loads (a video avatar shows its poster here).
Block profileBody(App& a, const api::User& u) {
  std::vector<std::string> lines = profileLines(a, u);
  // Expired avatars, and the media mode "off", leave the text alone. If the image does not load,
  // the code falls through to the same text-only block.
  if (u.Avatar && !u.Avatar->Expired && a.Mode() != "off") {
    if (auto picture = loadImage(a, imagePath(a, 14, *u.Avatar))) return besidePicture(a, **picture, lines);
  }
  Block b;
  return b.Lines(lines, "  ");
}

// An empty line, then the banner when there is one to draw.
Block profileTop(App& a, const api::User& u) {
  // The handle is recorded for later commands whether or not a banner is drawn.
  a.known.insert("@" + SanitizeLine(u.Username));
  Block b;
  b.Blank();
  if (u.Banner && !u.Banner->Expired && a.Mode() != "off") b.Append(bannerBlock(a, *u.Banner));
  return b;
}

}  // namespace

// An empty line, the banner when there is one, the body, then an empty line.
Block profileBlock(App& a, const api::User& u) { return profileTop(a, u).Append(profileBody(a, u)).Blank(); }

void printProfile(App& a, const api::User& u) {
  // A moving profile picture plays in place under the banner, twice or until
  // a key, and the lines follow below it.
  const api::Media* avatar = u.Avatar ? &*u.Avatar : nullptr;
  // Only a video avatar on an interactive terminal with media on takes this path. Any other
  // profile prints profileBlock, where a video avatar shows its still.
  if (avatar && !avatar->Expired && avatar->Kind == "video" && a.Mode() != "off" && a.Interactive()) {
    a.Print(profileTop(a, u));
    Block rest;
    // When the avatar plays, the text follows it without a picture, after a blank line. When
    // playing fails, the still beside the text is used instead.
    if (playAvatar(a, *avatar))
      rest.Blank().Lines(profileLines(a, u), "  ");
    else
      rest.Append(profileBody(a, u));
    a.Print(rest.Blank());
    return;
  }
  a.Print(profileBlock(a, u));
}

Block usersBlock(App& a, const std::vector<api::User>& users) {
  const ui::Style& s = a.S;
  Block b;
  for (const api::User& u : users) {
    a.known.insert("@" + SanitizeLine(u.Username));
    std::string line = std::string(indent) + author(a, u);
    // A mark after the author shows the people the viewer follows.
    if (u.Viewer && u.Viewer->Following) line += s.Accent("  " + s.Icon(ui::Icon::following));
    line += s.Dim(fmt::format("  ·  {} followers", ui::Count(u.Counts.Followers)));
    b.Line(line);
    // The bio is cut to one line of the text width with "…". Later lines of the bio are not shown.
    if (!u.Bio.empty()) b.Line(std::string(indent) + s.Muted(ui::Truncate(Sanitize(u.Bio), a.textWidth())));
    b.Blank();
  }
  return b;
}

void printUsers(App& a, const std::vector<api::User>& users) { a.Print(usersBlock(a, users)); }

Paging profileList(App& a, const std::string& name, const std::string& mode) {
  // name and mode are copied into the lambda because it runs again for each page. a is held by
  // reference.
  PageFn fetch = [&a, name, mode](std::optional<int64_t> cursor, bool first) -> Result<NextPage> {
    // "likes" asks for the liked posts. Any other mode asks for the user's own posts, with replies
    // only when the mode is "replies".
    auto page = mode == "likes" ? a.session.API->UserLikes(name, cursor)
                                : a.session.API->UserPosts(name, cursor, mode == "replies");
    if (!page) return page.error();
    std::vector<api::Post> posts = std::move(page->Posts);
    if (page->Pinned) {
      int64_t pinned = page->Pinned->ID;
      // The pinned post is removed from every page, and printed only on the first, so it shows
      // once, at the top.
      std::erase_if(posts, [pinned](const api::Post& p) { return p.ID == pinned; });
      if (first) printPost(a, *page->Pinned, {.pinned = true});
    } else if (first && posts.empty()) {
      a.Info("No posts yet.");
    }
    printPosts(a, posts);
    // A Next cursor means there is another page, and the cursor asks for it.
    return NextPage{page->Next.has_value(), page->Next};
  };
  return {std::move(fetch), {mode, name}};
}

namespace {

Status peopleList(App& a, const std::string& name, const std::string& kind) {
  return pagedList(a, {[&a, name, kind](std::optional<int64_t> cursor, bool first) -> Result<NextPage> {
    auto page = a.session.API->Follows(name, kind, cursor);
    if (!page) return page.error();
    if (first) {
      // The header and the empty-list note come only with the first page.
      header(a, (kind == "followers" ? "Followers of @" : "Followed by @") + name);
      if (page->Users.empty()) a.Info("Nobody yet.");
    }
    printUsers(a, page->Users);
    return NextPage{page->Next.has_value(), page->Next};
  }});
}

Status follow(App& a, const Call& c, bool on) {
  if (auto err = a.requireLogin()) return err;
  if (c.Args.empty()) return Error("who ? /follow @name");
  // Follows each name in turn. An empty name or a failed call returns at once, and the follows
  // made before it stay done.
  for (const std::string& arg : c.Args) {
    std::string name = username(arg);
    if (name.empty()) return Error("who ? /follow @name");
    auto r = a.session.API->Follow(name, on);
    if (!r) return r.error();
    std::string handle = SanitizeLine(r->User.Username);
    // Changed tells whether the call altered the follow, which picks one of the four messages.
    if (on && r->Changed)
      a.Done("You follow {} {}", a.S.Bold(SanitizeLine(r->User.Name)), a.S.Handle(handle));
    else if (on)
      a.Info("You already follow @{}", handle);
    else if (r->Changed)
      a.Done("You unfollowed @{}", handle);
    else
      a.Info("You were not following @{}", handle);
  }
  return Ok();
}

Status people(App& a, const Call& c, std::string kind) {
  std::string name = username(c.Arg(0));
  // With no name, the list is one's own, which needs a login.
  if (name.empty()) {
    if (auto err = a.requireLogin()) return err;
    name = a.self();
  }
  return peopleList(a, name, kind);
}

}  // namespace

Status cmdUser(App& a, const Call& c) {
  std::string name, mode = "posts";
  for (const std::string& arg : c.Args) {
    // Words are lowercased. A keyword sets the mode, and any other non-blank word sets the name,
    // the last one winning. Example: "/user Likes @Bob" gives mode "likes" and the name taken from
    // "@bob".
    std::string word = ToLower(arg);
    if (word == "likes" || word == "posts" || word == "replies")
      mode = word;
    else if (!TrimSpace(word).empty())
      name = username(word);
  }
  if (name.empty()) {
    // No name while logged out is an error. Logged in, the profile is one's own.
    if (!a.session.LoggedIn()) return Error("whose profile ? /user @name");
    name = a.self();
  }
  auto user = a.session.API->User(name);
  if (!user) return user.error();
  // The profile's posts make a list of their own: numbered from 1, and
  // replayed by /back and /top under the profile's name rather than mixed
  // into the pages of the list shown before.
  a.refs.Reset();
  a.lists.Start("@" + name);
  printProfile(a, *user);
  // The profile prints before the first page of its posts.
  return pagedList(a, profileList(a, name, mode));
}

Status cmdFollow(App& a, const Call& c) { return follow(a, c, true); }
Status cmdUnfollow(App& a, const Call& c) { return follow(a, c, false); }
Status cmdFollowers(App& a, const Call& c) { return people(a, c, "followers"); }
// /follows lists the "following" kind.
Status cmdFollows(App& a, const Call& c) { return people(a, c, "following"); }

}  // namespace quoll::app
