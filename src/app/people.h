// How a person is shown: the profile block of /user and /edit, and the
// entries of lists of people (/followers, /search).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/block.h"
#include "app/lists.h"

namespace quoll::api {
struct User;
}

namespace quoll::app {

class App;

// The profile block: an empty line, the profile's lines each after two
// spaces, an empty line. Adds the user to a.known. A profile picture goes
// beside the lines (Block::Picture, then Raw cursor moves).
Block profileBlock(App& a, const api::User& u);
void printProfile(App& a, const api::User& u);
// A list of people, as /followers shows them; /search prints the people it
// found with it.
Block usersBlock(App& a, const std::vector<api::User>& users);
void printUsers(App& a, const std::vector<api::User>& users);
// The posts of a profile, page by page: its own posts ("posts", or
// "replies" with its answers too) or the posts it liked ("likes"). A pinned
// post comes first, once.
Paging profileList(App& a, const std::string& name, const std::string& mode);

// The text lines of a profile, uncut and without margin: name, handle and
// relation, status, bio, counts, join date, link, message key, plan.
std::vector<std::string> profileLines(const App& a, const api::User& u);
// The short form of a key fingerprint: "ABCD EFGH IJKL MNOP …".
std::string prettyShort(std::string_view fp);

}  // namespace quoll::app
