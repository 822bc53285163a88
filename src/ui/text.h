// Fitting text into the terminal and writing numbers and times compactly.
// Widths are terminal cells; nothing here emits colour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quoll::ui {

// The current Unix time in seconds.
int64_t Now();

// Word-wraps at single spaces to at most `width` cells (never less than 10);
// every "\n" starts a new line, and a word wider than the line is cut into
// pieces. Always at least one line.
std::vector<std::string> Wrap(std::string_view text, int width);
// One line no wider than `width`: line feeds become spaces, and text too wide
// is cut to whole characters followed by "…".
std::string Truncate(std::string_view text, int width);

// How long ago Unix time t was: "now", "5m", "3h", "6d", or a local date
// ("Mar 7", with the year when it is not the current one).
std::string Ago(int64_t t, int64_t now = Now());
// How long until Unix time t: "12m" (at least 1m), "5h", "3d".
std::string In(int64_t t, int64_t now = Now());

// Compact counts: 999, 1.2k, 15k, 2.5M.
std::string Count(int64_t n);
// "1 post", "0 posts", "1.2k posts".
std::string Plural(int64_t n, std::string_view one, std::string_view many);
// One block character (▁ to █) per value, scaled to the largest.
std::string Sparkline(const std::vector<int64_t>& values);

}  // namespace quoll::ui
