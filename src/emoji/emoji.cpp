/*
 * Implements the shortcode functions over the compiled-in Table. Two lookup structures are built
 * once, on first use: a hash map from each name to its emoji, used by Replace, and a sorted list
 * of all names, used by Complete for a binary search by prefix. Search and Categories scan the
 * table directly, and Categories caches its result. None of them copies emoji text; every
 * string_view and Entry pointer refers into the table's static data.
 */
#include "emoji/emoji.h"

#include <algorithm>
#include <unordered_map>

#include "base/text.h"

namespace quoll::emoji {

namespace {

// Names longer than this are never looked up. A colon pair around 41 name characters stays as
// typed.
constexpr size_t maxName = 40;     // longest shortcode name
constexpr size_t maxComplete = 40;  // completions offered at once

// Only lowercase letters, digits and _ + - can form a name, so ":Rocket:" or ":a b:" never match.
bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
}

// Every name to its emoji, built on first use.
const std::unordered_map<std::string_view, std::string_view>& index() {
  // A function-local static is initialised once, even when first calls happen concurrently. If a
  // name appeared in two entries, the later entry would win.
  static const auto map = [] {
    std::unordered_map<std::string_view, std::string_view> m;
    for (const auto& e : Table())
      for (auto name : e.Names) m[name] = e.Emoji;
    return m;
  }();
  return map;
}

// Every name in byte order, built on first use.
const std::vector<std::string_view>& sortedNames() {
  // Sorting the string_views compares bytes, which gives the order that lower_bound in Complete
  // relies on.
  static const auto names = [] {
    std::vector<std::string_view> v;
    for (const auto& e : Table()) v.insert(v.end(), e.Names.begin(), e.Names.end());
    std::sort(v.begin(), v.end());
    return v;
  }();
  return names;
}

// Strips any of chars from both ends. The result is empty when s holds only those characters.
std::string_view trim(std::string_view s, std::string_view chars) {
  size_t start = s.find_first_not_of(chars);
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(chars) - start + 1);
}

}  // namespace

std::string Replace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find(':', i);
    if (open == std::string_view::npos) break;
    size_t end = open + 1;
    while (end < text.size() && nameChar(text[end])) ++end;
    size_t length = end - open - 1;
    // Each colon is examined only once. Example "::rocket::": the colon at index 0 is followed by
    // no name characters, so it is kept. The colon at 1 spans "rocket" up to the colon at 8 and
    // becomes the emoji. The colon at 9 runs to the end and is kept, which gives ":🚀:".
    if (end == text.size() || text[end] != ':' || length < 1 || length > maxName) {
      // Not a shortcode: keep the colon and look again from the next character.
      out.append(text.substr(i, open + 1 - i));
      i = open + 1;
      continue;
    }
    out.append(text.substr(i, open - i));
    // An unknown name still consumes both colons. In "12:30:45", "30" is not a name, so ":30:" is
    // kept as it is and "45" follows as the tail.
    auto hit = index().find(text.substr(open + 1, length));
    if (hit != index().end())
      out.append(hit->second);
    else
      out.append(text.substr(open, length + 2));  // unknown: left as typed
    i = end + 1;                                  // a closing colon never opens another
  }
  // Copies whatever follows the last examined colon. This is empty when the scan ended exactly at
  // the text's end.
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::vector<std::string> Complete(std::string_view prefix) {
  // ":thu", "THU:" and "thu" all become "thu". The empty prefix matches every name.
  std::string want = ToLower(trim(prefix, ":"));
  const auto& names = sortedNames();
  std::vector<std::string> out;
  // lower_bound finds the first name not less than the prefix. All names that start with it follow
  // contiguously, so the loop stops at the first non-match or after 40 results.
  for (auto it = std::lower_bound(names.begin(), names.end(), want);
       it != names.end() && StartsWith(*it, want) && out.size() < maxComplete; ++it)
    out.push_back(std::string(":").append(*it).append(":"));
  return out;
}

std::vector<const Entry*> Search(std::string_view query) {
  // Spaces and colons are trimmed and the query is lowered. For example " :FLAGS: " becomes
  // "flags".
  std::string q = ToLower(trim(query, ": "));
  std::vector<const Entry*> ranked[3];
  for (const auto& e : Table()) {
    // Ranks are 0 for an exact name, 1 for a name prefix and 2 for a name containing the query.
    // Rank 3 means no name matched, so tags and category are tried next.
    int rank = 3;
    for (auto name : e.Names) {
      if (name == q) {
        rank = 0;
        break;
      }
      if (StartsWith(name, q))
        rank = std::min(rank, 1);
      else if (name.find(q) != std::string_view::npos)
        rank = std::min(rank, 2);
    }
    if (rank == 3) {
      bool tagged = std::any_of(e.Tags.begin(), e.Tags.end(),
                                [&](std::string_view tag) { return StartsWith(tag, q); });
      // A tag or category can give rank 2 at best. The category is lowered because the query
      // already is.
      if (tagged || ToLower(e.Category).find(q) != std::string::npos) rank = 2;
    }
    // Keeping one bucket per rank and appending them in rank order preserves table order within
    // each rank without sorting.
    if (rank < 3) ranked[rank].push_back(&e);
  }
  ranked[0].insert(ranked[0].end(), ranked[1].begin(), ranked[1].end());
  ranked[0].insert(ranked[0].end(), ranked[2].begin(), ranked[2].end());
  return std::move(ranked[0]);
}

const std::vector<Group>& Categories() {
  static const auto groups = [] {
    std::vector<Group> v;
    for (const auto& e : Table()) {
      // Groups are created in order of first appearance, by a linear search. An entry whose
      // category appeared earlier joins that earlier group even if other categories came in
      // between.
      auto it = std::find_if(v.begin(), v.end(), [&](const Group& g) { return g.Category == e.Category; });
      if (it == v.end()) it = v.insert(v.end(), Group{e.Category, {}});
      it->Entries.push_back(&e);
    }
    return v;
  }();
  return groups;
}

}  // namespace quoll::emoji
