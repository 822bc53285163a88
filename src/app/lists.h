// Lists of posts and people shown page by page: the list's header, the
// cards of a page under the pager, the hint line and the continuation that
// /more runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/history.h"
#include "base/result.h"

namespace quoll::api {
struct Post;
}

namespace quoll::app {

class App;

// A list's title line, with an empty line before and two after.
void header(App& a, std::string_view title);
// Starts a new list of posts: numbering from 1, an empty history titled
// `title`, the header.
void list(App& a, std::string_view title);
// Adds a fetched page to the history, prints it, and reports the posts as viewed.
void printPosts(App& a, const std::vector<api::Post>& posts);
// Prints the cards of a page under the pager; report sends "view" events.
void renderPosts(App& a, const std::vector<api::Post>& posts, bool report);
// Keeps `next` as the list's continuation and prints the hint line when there
// is more; clears it otherwise.
void moreHint(App& a, bool hasMore, std::function<Status()> next);
// A hint's commands as the user types them: "/more" in the shell, "quoll more"
// on the command line (every "/" becomes "quoll ").
std::string commandHint(const App& a, std::string_view hint);

// What a page of a list says about the next one.
struct NextPage {
  bool More = false;                    // another page follows
  std::optional<int64_t> Cursor = {};   // the server's cursor to it, if it uses one
};
// One page of a list: fetches the page at `cursor` (none for the first page,
// when `first` is set), prints it, and tells what follows.
using PageFn = std::function<Result<NextPage>(std::optional<int64_t> cursor, bool first)>;
// A list that pages: how to fetch a page, and what list.json keeps of it
// (`Where.Kind` and `Where.Arg`; empty for a list that a later run cannot
// continue).
struct Paging {
  PageFn Page;
  Continuation Where = {};
};
// Shows the first page of a list and leaves the continuation to the next one
// (with its hint) for /more.
Status pagedList(App& a, Paging list);
// Shows the page of a list of an earlier run that `cursor` points to, under
// the list's title with its page number.
Status resumeList(App& a, Paging list, std::optional<int64_t> cursor);

}  // namespace quoll::app
