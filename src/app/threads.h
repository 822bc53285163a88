// Posts that stand on the publishing pipeline: polls and votes, threads
// written at once, and the posts waiting on the server for their time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quoll::app {

// The most posts one thread may hold.
inline constexpr size_t kThreadPosts = 25;

// The pieces of a thread's text, cut at every line made only of three or
// more "-" (white space around them allowed), trimmed, empty ones dropped.
std::vector<std::string> splitThread(std::string_view text);

// The hours a poll stays open: the value when it is a decimal integer, else 24.
int64_t pollHours(std::string_view value);

}  // namespace quoll::app
