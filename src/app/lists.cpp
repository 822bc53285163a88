/*
 * Prints lists page by page and keeps what /more and a later run need in order to go on.
 * printPosts adds a page to the history and renders it under the pager, giving back the reference
 * numbers of cards the pager did not print. pagedList and resumeList wrap a Paging in shared Paged
 * state. step fetches one page, saves the continuation to the history when it changed, and leaves
 * a closure in a.lists.more that calls step again.
 */
#include "app/lists.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "api/records.h"
#include "app/app.h"
#include "app/card.h"
#include "app/history.h"
#include "app/media.h"
#include "base/text.h"

namespace quoll::app {

void header(App& a, std::string_view title) {
  a.Print("\n   " + a.S.Accent("▍") + " " + a.S.Bold(a.S.Text(SanitizeLine(title))) + "\n\n\n");
}

void list(App& a, std::string_view title) {
  a.refs.Reset();
  a.lists.Start(title);
  header(a, title);
}

void printPosts(App& a, const std::vector<api::Post>& posts) {
  a.lists.history.add(posts);
  renderPosts(a, posts, true);
}

void renderPosts(App& a, const std::vector<api::Post>& posts, bool report) {
  // The page's pictures are in memory before the first card, so the cards
  // come out without pauses.
  prefetch(a, posts);
  // Posts are not fetched again when a screen is shown anew; the first post
  // of every screen is kept for the pager's back key.
  std::vector<size_t> starts = {0};
  std::vector<int64_t> shown;
  for (size_t i = 0; i < posts.size();) {
    int screens = a.page.screens;
    // Taken before card() numbers the post's references, so that a card the pager refuses can
    // rewind to it.
    int64_t next = a.refs.Next;
    Go go = printPaged(a, card(a, posts[i]));
    if (go != Go::On) a.refs.Rewind(next);  // not printed: its numbers are free again
    if (go == Go::Stop) break;
    // starts holds the first index of each screen, with the current screen's last, so popping it
    // returns to the previous screen. Example: showing the third screen with starts {0,3,7} leaves
    // {0,3}, i 3 and screens 1.
    if (go == Go::Back) {
      if (starts.size() > 1) starts.pop_back();
      i = starts.back();
      a.page.screens = static_cast<int>(starts.size()) - 1;
      a.Print("\x1b[2J\x1b[H");
      continue;
    }
    if (a.page.screens > screens) starts.push_back(i);
    if (std::find(shown.begin(), shown.end(), posts[i].ID) == shown.end()) shown.push_back(posts[i].ID);
    ++i;
  }
  a.refs.Save();
  if (report) a.signal("view", shown);
}

void moreHint(App& a, bool hasMore, std::function<Status()> next) {
  if (!hasMore) {
    a.lists.more = nullptr;
    return;
  }
  a.lists.more = std::move(next);
  std::string back = a.lists.history.Pages.size() >= 2 ? " · /back · /top" : "";
  if (a.shell)
    a.Info("/more for more{} · /like 3 · /reply 3 · /thread 3", back);
  else
    a.Info("{}", commandHint(a, "/more" + back + " · /like 3 · /thread 3"));
}

std::string commandHint(const App& a, std::string_view hint) {
  if (a.shell) return std::string(hint);
  std::string out;
  for (char ch : hint) {
    if (ch == '/')
      out += "quoll ";
    else
      out += ch;
  }
  return out;
}

namespace {

struct Paged {
  Paging list;
  std::optional<int64_t> cursor;
  bool first = true;
};

Status step(App& a, const std::shared_ptr<Paged>& list) {
  auto more = list->list.Page(list->cursor, list->first);
  if (!more) return more.error();
  list->first = false;
  list->cursor = more->Cursor;
  // What a later run needs to go on from here.
  Continuation& next = a.lists.history.Next;
  // A last page, or a list whose Where has no kind, ends up as an empty continuation once the kind
  // is checked below, so a later run finds nothing to continue.
  Continuation wanted = more->More ? list->list.Where : Continuation{};
  wanted.Cursor = more->Cursor;
  if (wanted.Kind.empty()) wanted = {};
  if (next.Kind != wanted.Kind || next.Arg != wanted.Arg || next.Cursor != wanted.Cursor) {
    next = std::move(wanted);
    a.lists.history.save();
  }
  // The closure shares the Paged state, so cursor and first carry over from one /more to the next.
  // It holds a by reference.
  moreHint(a, more->More, [&a, list] { return step(a, list); });
  return Ok();
}

}  // namespace

Status pagedList(App& a, Paging list) {
  return step(a, std::make_shared<Paged>(Paged{std::move(list), std::nullopt, true}));
}

Status resumeList(App& a, Paging list, std::optional<int64_t> cursor) {
  const History& h = a.lists.history;
  // The page number counts the pages already in the history, plus this one.
  header(a, fmt::format("{} · page {}", h.Title, h.Pages.size() + 1));
  auto err = step(a, std::make_shared<Paged>(Paged{std::move(list), cursor, false}));
  // When this page is the last, pageHint stands in for the /more hint that moreHint did not print.
  if (!err && !a.lists.more) pageHint(a);
  return err;
}

}  // namespace quoll::app
