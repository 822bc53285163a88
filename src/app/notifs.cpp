// What other people did with the user's posts and account, and the trending
// hashtags: compact lines of their own rather than post cards.
#include "app/notifs.h"

#include "api/client.h"
#include "app/app.h"
#include "app/commands.h"
#include "app/lists.h"
#include "base/text.h"
#include "ui/text.h"

namespace quoll::app {

namespace {

struct KindLook {
  std::string mark, text;
};

// The marks are fixed glyphs in every icon set; "like", "repost" and
// "mention" have no colour of their own and show in the accent.
KindLook look(const ui::Style& s, std::string_view kind) {
  if (kind == "like") return {s.Color(ui::Role::accent, "♥"), "liked your post"};
  if (kind == "repost") return {s.Color(ui::Role::accent, "↻"), "reposted your post"};
  if (kind == "reply") return {s.Accent("↩"), "replied"};
  if (kind == "quote") return {s.Accent("❝"), "quoted your post"};
  if (kind == "mention") return {s.Color(ui::Role::accent, "@"), "mentioned you"};
  if (kind == "follow") return {s.Accent("+"), "followed you"};
  return {};
}

}  // namespace

Block notificationBlock(App& a, const api::Notification& n) {
  const ui::Style& s = a.S;
  std::string name = SanitizeLine(n.Actor.Username);
  a.known.insert("@" + name);
  KindLook k = look(s, n.Kind);
  Block b;
  b.Line(fmt::format("  {} {}  {} {} {}", n.Read ? " " : s.OK("●"), k.mark, s.Bold("@" + name), k.text,
                     s.Dim("· " + ui::Ago(n.Created, a.Now()))));
  if (n.Post && !n.Post->Removed) {
    std::string excerpt = "“" + ui::Truncate(Sanitize(n.Post->Text), a.textWidth() - 8) + "”";
    b.Line(fmt::format("       {} {}", s.Dim(excerpt), s.Accent(fmt::format("[{}]", a.refs.Ref(n.Post->ID)))));
  }
  return b;
}

void printTrends(App& a, const std::vector<api::Trend>& trends) {
  const ui::Style& s = a.S;
  header(a, "Trending");
  if (trends.empty()) {
    a.Info("Nothing trending yet.");
    return;
  }
  int i = 0;
  for (const api::Trend& t : trends) {
    std::string tag = "#" + SanitizeLine(t.Tag);
    a.known.insert(tag);
    std::string counts = ui::Plural(t.Posts, "post", "posts");
    if (t.Authors) counts += " · " + ui::Plural(*t.Authors, "person", "people");
    a.Printf("  {}  {}  {}\n", s.Dim(fmt::format("{:2d}.", ++i)), s.Color(ui::Role::accent, tag), s.Dim(counts));
  }
  a.Print("\n");
  a.Info("/tag #{} to read one", SanitizeLine(trends.front().Tag));
}

Status cmdNotifs(App& a, const Call&) {
  if (auto err = a.requireLogin()) return err;
  auto page = a.session.API->Notifications(std::nullopt);
  if (!page) return page.error();
  list(a, "Notifications");
  if (page->Notifications.empty()) {
    a.Info("Nothing yet. Post something : /post hello #introductions");
    return Ok();
  }
  for (const api::Notification& n : page->Notifications) a.Print(notificationBlock(a, n));
  a.Print("\n");
  a.refs.Save();
  if (page->Unread > 0) {
    (void)a.session.API->MarkRead();  // the prompt's count is cleared either way
    a.unread.Notifications = 0;
  }
  return Ok();
}

Status cmdTrends(App& a, const Call&) {
  auto trends = a.session.API->Trends();
  if (!trends) return trends.error();
  printTrends(a, *trends);
  return Ok();
}

}  // namespace quoll::app
