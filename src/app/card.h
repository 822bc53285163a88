// The post card: context line, author line, text, poll, media block, quoted
// post, counts and rule, rendered into a Block.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/block.h"

namespace quoll::api {
struct Post;
struct User;
}  // namespace quoll::api

namespace quoll::app {

class App;

// The margin of every line under a card's author line; the card's number
// sits in these nine columns on the author line.
inline constexpr std::string_view indent = "         ";

// How a card is drawn.
struct CardOptions {
  bool focus = false;   // the highlighted author line of a thread's main post
  bool nested = false;  // inside a thread: no "replying to" line
  bool pinned = false;  // the "Pinned" context line of a profile's pinned post
  bool last = false;    // no rule under the card
};

// The card of a post. Numbers the post (and its quoted post) and records
// its tags and author in a.known.
Block card(App& a, const api::Post& p, const CardOptions& o = {});
// Prints the card at once, without asking the pager.
void printPost(App& a, const api::Post& p, const CardOptions& o = {});
// The author line of a user: name, badge, handle and status, without margin.
std::string author(const App& a, const api::User& u);
// The separator under a card, then an empty line.
Block rule(const App& a);
// The option bars and status line of a post's poll.
Block pollBlock(App& a, const api::Post& p);
// The signature mark at the end of a card's author line.
std::string signatureTag(App& a, const api::Post& p);

}  // namespace quoll::app
