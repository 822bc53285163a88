// The one-line results of the post actions.
#pragma once

#include <string>
#include <string_view>


namespace quoll::api {
struct Post;
}

namespace quoll::app {

class App;

// The line printed for a post after a like or repost toggle: the outcome
// ("♥ liked", "↻ repost removed", ...; " (already)" when nothing changed),
// the post's number and the start of its text with its author. what is
// "like" or "repost"; on sets it, off takes it back.
std::string toggleLine(App& a, std::string_view what, bool on, bool changed, const api::Post& p);

}  // namespace quoll::app
