// Lists of posts fetched page by page: the feeds, /more, search and hashtags.
// Each command opens a list, prints its first page and leaves a continuation
// in App::more that fetches the next one.
#include <memory>
#include <optional>

#include "api/client.h"
#include "app/handlers.h"
#include "app/history.h"
#include "app/refs.h"
#include "app/view.h"
#include "base/text.h"

namespace quoll::app {

using Cursor = std::shared_ptr<std::optional<int64_t>>;

void list(App& a, std::string_view title) {
  a.refs->Reset();
  History& h = *a.history;
  h.Pages.clear();
  h.Shown = 0;
  h.Title = std::string(title);
  h.save();
  header(a, title);
}

void printPosts(App& a, const std::vector<api::Post>& posts) {
  a.history->add(posts);
  renderPosts(a, posts, true);
}

void moreHint(App& a, bool hasMore, std::function<Status()> next) {
  if (!hasMore) {
    a.more = nullptr;
    return;
  }
  a.more = std::move(next);
  std::string back = a.history->Pages.size() >= 2 ? " · /back · /top" : "";
  if (a.shell)
    a.Info("/more for more{} · /like 3 · /reply 3 · /thread 3", back);
  else
    a.Info("{}", commandHint(a, "/more" + back + " · /like 3 · /thread 3"));
}

namespace {

// Following: newest first, page after page by cursor.
struct FollowingFeed {
  App* a;
  Cursor cursor = std::make_shared<std::optional<int64_t>>();

  Status operator()() const {
    auto page = a->API->Feed("following", *cursor);
    if (!page) return page.error();
    if (!*cursor) list(*a, "Following");
    if (page->Posts.empty()) {
      a->Info("{}", *cursor ? "That's all · /top to go back up"
                            : "Nothing yet : follow people with /follow @name, or look around with /feed and /trends");
      a->more = nullptr;
      return Ok();
    }
    printPosts(*a, page->Posts);
    *cursor = page->Next;
    moreHint(*a, page->Next.has_value(), *this);
    return Ok();
  }
};

// For You: the server picks each page. A reader with a session is known to
// the server by the posts reported as viewed; one without tells it what this
// run has shown, so no post comes twice.
struct ForYouFeed {
  App* a;
  std::shared_ptr<bool> first = std::make_shared<bool>(true);

  Status operator()() const {
    std::vector<int64_t> exclude;
    if (!a->Config.LoggedIn()) exclude = a->shownFeed;
    auto page = a->API->Feed("foryou", std::nullopt, exclude);
    if (!page) return page.error();
    if (*first) {
      list(*a, "For You");
      *first = false;
    }
    if (page->Posts.empty()) {
      a->Info("You're all caught up · /top to go back up, or explore /trends");
      a->more = nullptr;
      return Ok();
    }
    for (const api::Post& p : page->Posts) a->shownFeed.push_back(p.ID);
    printPosts(*a, page->Posts);
    moreHint(*a, !page->End, *this);
    return Ok();
  }
};

struct SearchList {
  App* a;
  std::string text;
  Cursor cursor = std::make_shared<std::optional<int64_t>>();

  Status operator()() const {
    auto r = a->API->Search(text, "all", *cursor);
    if (!r) return r.error();
    if (!*cursor) {
      list(*a, "Search · " + text);
      if (!r->Users.empty()) printUsers(*a, r->Users);
    }
    if (r->Posts.empty() && r->Users.empty()) a->Info("Nothing found.");
    printPosts(*a, r->Posts);
    *cursor = r->Next;
    moreHint(*a, r->Next.has_value(), *this);
    return Ok();
  }
};

struct TagList {
  App* a;
  std::string name;
  Cursor cursor = std::make_shared<std::optional<int64_t>>();

  Status operator()() const {
    auto page = a->API->Tag(name, *cursor);
    if (!page) return page.error();
    if (!*cursor) {
      list(*a, "#" + name);
      if (page->Posts.empty()) a->Info("No post with #{} yet. Be the first : /post something #{}", SanitizeLine(name), SanitizeLine(name));
    }
    printPosts(*a, page->Posts);
    *cursor = page->Next;
    moreHint(*a, page->Next.has_value(), *this);
    return Ok();
  }
};

// `quoll more` in a new process: the continuation died with the last run, but
// For You needs no cursor. Without a session the posts of the stored pages are
// excluded, since nothing told the server they were seen.
Status moreForYou(App& a) {
  const History& h = *a.history;
  std::vector<int64_t> exclude;
  if (!a.Config.LoggedIn())
    for (const auto& page : h.Pages)
      for (const api::Post& p : page) exclude.push_back(p.ID);
  auto page = a.API->Feed("foryou", std::nullopt, exclude);
  if (!page) return page.error();
  if (page->Posts.empty()) {
    a.Info("You're all caught up · quoll top to go back up");
    return Ok();
  }
  header(a, fmt::format("For You · page {}", h.Pages.size() + 1));
  printPosts(a, page->Posts);
  pageHint(a);
  return Ok();
}

}  // namespace

Status cmdFeed(App& a, const Call& c) {
  std::string mode = ToLower(c.Arg(0));
  if (mode == "following" || mode == "fl" || mode == "f") {
    if (auto err = a.requireLogin()) return err;
    return FollowingFeed{&a}();
  }
  return ForYouFeed{&a}();
}

Status cmdMore(App& a, const Call&) {
  const History& h = *a.history;
  if (h.Shown + 1 < static_cast<int>(h.Pages.size())) return showPage(a, h.Shown + 1);
  if (a.more) {
    auto next = a.more;  // the continuation may replace itself
    return next();
  }
  if (!a.shell) {
    if (h.Title == "For You" && !h.Pages.empty()) return moreForYou(a);
    if (h.Pages.empty()) return cmdFeed(a, Call{"feed", {}, ""});
  }
  return Error("nothing more to show : /feed");
}

Status cmdTag(App& a, const Call& c) {
  const std::string arg = c.Arg(0);
  std::string_view name = TrimSpace(arg);
  if (!name.empty() && name.front() == '#') name.remove_prefix(1);
  if (name.empty()) return Error("which hashtag ? /tag #golang");
  return TagList{&a, std::string(name)}();
}

Status cmdSearch(App& a, const Call& c) {
  std::string text(TrimSpace(c.Raw));
  if (text.empty()) return Error("search what ? /search terminal, /search #golang, /search @alice");
  if (text.front() == '#' && text.find_first_of(" \t") == std::string::npos)
    return cmdTag(a, Call{"tag", {text}, text});
  return SearchList{&a, text}();
}

}  // namespace quoll::app
