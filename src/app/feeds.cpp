// Lists of posts fetched page by page: the feeds, /more, search and hashtags.
// Each command opens a list, prints its first page and leaves a continuation
// that /more runs to fetch the next one.
#include <optional>

#include "api/client.h"
#include "app/app.h"
#include "app/commands.h"
#include "app/lists.h"
#include "app/people.h"
#include "base/text.h"

namespace quoll::app {

namespace {

// Following: newest first, page after page by cursor.
Paging followingList(App& a) {
  PageFn fetch = [&a](std::optional<int64_t> cursor, bool first) -> Result<NextPage> {
    auto page = a.session.API->Feed("following", cursor);
    if (!page) return page.error();
    if (first) list(a, "Following");
    if (page->Posts.empty()) {
      a.Info("{}", first ? "Nothing yet : follow people with /follow @name, or look around with /feed and /trends"
                         : "That's all · /top to go back up");
      return NextPage{};
    }
    printPosts(a, page->Posts);
    return NextPage{page->Next.has_value(), page->Next};
  };
  return {std::move(fetch), {"following", ""}};
}

// For You: the server picks each page. A reader with a session is known to
// the server by the posts reported as viewed; one without tells it what this
// run has shown, so no post comes twice.
Status forYouFeed(App& a) {
  return pagedList(a, {[&a](std::optional<int64_t>, bool first) -> Result<NextPage> {
    std::vector<int64_t> exclude;
    if (!a.session.LoggedIn()) exclude = a.lists.shownFeed;
    auto page = a.session.API->Feed("foryou", std::nullopt, exclude);
    if (!page) return page.error();
    if (first) list(a, "For You");
    if (page->Posts.empty()) {
      a.Info("You're all caught up · /top to go back up, or explore /trends");
      return NextPage{};
    }
    for (const api::Post& p : page->Posts) a.lists.shownFeed.push_back(p.ID);
    printPosts(a, page->Posts);
    return NextPage{!page->End};
  }});
}

Paging searchList(App& a, const std::string& text) {
  PageFn fetch = [&a, text](std::optional<int64_t> cursor, bool first) -> Result<NextPage> {
    auto r = a.session.API->Search(text, "all", cursor);
    if (!r) return r.error();
    if (first) {
      list(a, "Search · " + text);
      if (!r->Users.empty()) printUsers(a, r->Users);
    }
    if (r->Posts.empty() && r->Users.empty()) a.Info("Nothing found.");
    printPosts(a, r->Posts);
    return NextPage{r->Next.has_value(), r->Next};
  };
  return {std::move(fetch), {"search", text}};
}

Paging tagList(App& a, const std::string& name) {
  PageFn fetch = [&a, name](std::optional<int64_t> cursor, bool first) -> Result<NextPage> {
    auto page = a.session.API->Tag(name, cursor);
    if (!page) return page.error();
    if (first) {
      list(a, "#" + name);
      if (page->Posts.empty())
        a.Info("No post with #{} yet. Be the first : /post something #{}", SanitizeLine(name), SanitizeLine(name));
    }
    printPosts(a, page->Posts);
    return NextPage{page->Next.has_value(), page->Next};
  };
  return {std::move(fetch), {"tag", name}};
}

// `quoll more` in a new process: the continuation died with the last run, but
// For You needs no cursor. Without a session the posts of the stored pages are
// excluded, since nothing told the server they were seen.
Status moreForYou(App& a) {
  const History& h = a.lists.history;
  std::vector<int64_t> exclude;
  if (!a.session.LoggedIn())
    for (const auto& page : h.Pages)
      for (const api::Post& p : page) exclude.push_back(p.ID);
  auto page = a.session.API->Feed("foryou", std::nullopt, exclude);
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

// `quoll more` in a new process for a list that pages by cursor: the list is
// made again from what list.json kept and goes on from its cursor.
std::optional<Paging> storedList(App& a, const Continuation& next) {
  if (next.Kind == "following") return followingList(a);
  if (next.Kind == "search") return searchList(a, next.Arg);
  if (next.Kind == "tag") return tagList(a, next.Arg);
  if (next.Kind == "posts" || next.Kind == "replies" || next.Kind == "likes")
    return profileList(a, next.Arg, next.Kind);
  return std::nullopt;
}

}  // namespace

Status cmdFeed(App& a, const Call& c) {
  std::string mode = ToLower(c.Arg(0));
  if (mode == "following" || mode == "fl" || mode == "f") {
    if (auto err = a.requireLogin()) return err;
    return pagedList(a, followingList(a));
  }
  return forYouFeed(a);
}

Status cmdMore(App& a, const Call&) {
  const History& h = a.lists.history;
  if (h.Shown + 1 < static_cast<int>(h.Pages.size())) return showPage(a, h.Shown + 1);
  if (a.lists.more) {
    auto next = a.lists.more;  // the continuation may replace itself
    return next();
  }
  if (!a.shell) {
    if (auto list = storedList(a, h.Next)) return resumeList(a, std::move(*list), h.Next.Cursor);
    if (h.Title == "For You" && !h.Pages.empty()) return moreForYou(a);
    if (h.Pages.empty()) return forYouFeed(a);
  }
  return Error("nothing more to show : /feed");
}

Status cmdTag(App& a, const Call& c) {
  const std::string arg = c.Arg(0);
  std::string_view name = TrimSpace(arg);
  if (!name.empty() && name.front() == '#') name.remove_prefix(1);
  if (name.empty()) return Error("which hashtag ? /tag #golang");
  return pagedList(a, tagList(a, std::string(name)));
}

Status cmdSearch(App& a, const Call& c) {
  std::string text(TrimSpace(c.Raw));
  if (text.empty()) return Error("search what ? /search terminal, /search #golang, /search @alice");
  if (text.front() == '#' && text.find_first_of(" \t") == std::string::npos)
    return cmdTag(a, Call{"tag", {text}, text});
  return pagedList(a, searchList(a, text));
}

}  // namespace quoll::app
