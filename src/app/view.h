// Printing posts: the card, its poll and media lines, the quoted post, and
// the lists of cards that the reading commands show page by page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace quoll::api {
struct Post;
struct User;
struct Media;
}  // namespace quoll::api

namespace quoll::app {

// The margin of every line under a card's author line; the card's number
// sits in these nine columns on the author line.
inline constexpr std::string_view indent = "         ";

// The time that ages and countdowns are measured against. Tests fix it with
// fixClock(t); fixClock(0) returns to the real clock.
int64_t clockNow();
void fixClock(int64_t t);

// One post card. focus: the highlighted author line of a thread's main post;
// nested: no "replying to" line; pinned: the "Pinned" context line; last: no
// rule under the card. Numbers the post and records its tags and author in
// a.known.
void printPost(App& a, const api::Post& p, bool focus = false, bool nested = false,
               bool pinned = false, bool last = false);
// The author line of a user: name, badge, handle and status, without margin.
std::string author(const App& a, const api::User& u);
// The quoted post inside a card, each line behind a bar.
void printQuote(App& a, const api::Post& q);
// One uncoloured line describing a media item.
std::string mediaLabel(const App& a, const api::Media& m);
// The separator under a card, then an empty line.
void rule(App& a);
// The option bars and status line of a post's poll.
void printPoll(App& a, const api::Post& p);
// The media block of a post; large for /view.
void printMedia(App& a, const api::Post& p, bool large);
// The signature mark at the end of a card's author line.
std::string signatureTag(App& a, const api::Post& p);

// A list of people, as /followers shows them; /search prints the people it
// found with it. Defined with the profiles (people.cpp).
void printUsers(App& a, const std::vector<api::User>& users);

// A list's title line, with an empty line before and two after.
void header(App& a, std::string_view title);
// Starts a new list: numbering from 1, an empty history titled `title`, the header.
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

}  // namespace quoll::app
