// Emoji shortcodes (":rocket:"): the compiled-in table of emoji with their
// names, tags and categories, and replacing, completing and searching them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quoll::emoji {

struct Entry {
  std::string_view Emoji;                   // one or more code points
  std::span<const std::string_view> Names;  // without colons; the first is the main name
  std::span<const std::string_view> Tags;   // extra search words, possibly none
  std::string_view Category;
};

// The entries of one category, in table order.
struct Group {
  std::string_view Category;
  std::vector<const Entry*> Entries;
};

// Every emoji, in Unicode's order grouped by category.
std::span<const Entry> Table();

// Replaces each ":name:" of a known name by its emoji; anything else stays.
std::string Replace(std::string_view text);
// The ":name:" shortcodes that start with a partly typed one (colons and case
// ignored), in byte order, at most 40.
std::vector<std::string> Complete(std::string_view prefix);
// Entries whose names equal, start with or contain the query, then those with a
// tag starting with it or whose category contains it; table order within each.
std::vector<const Entry*> Search(std::string_view query);
// The categories in table order with their entries.
const std::vector<Group>& Categories();

}  // namespace quoll::emoji
