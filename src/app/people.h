// How a person is shown: the profile block of /user and /edit. The list of
// people (printUsers) is declared with the cards in view.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace quoll::api {
struct User;
}

namespace quoll::app {

// The profile block: an empty line, the profile's lines each after two
// spaces, an empty line. Adds the user to a.known.
void printProfile(App& a, const api::User& u);
// The text lines of a profile, uncut and without margin: name, handle and
// relation, status, bio, counts, join date, link, message key, plan.
std::vector<std::string> profileLines(const App& a, const api::User& u);
// The short form of a key fingerprint: "ABCD EFGH IJKL MNOP …".
std::string prettyShort(std::string_view fp);

}  // namespace quoll::app
