#include "app/refs.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/text.h"

namespace quoll::app {

using nlohmann::json;

namespace {

// A whole decimal integer with an optional sign, as typed.
std::optional<int64_t> parseInt(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '-') return std::nullopt;
  }
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

std::string_view trimChars(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

}  // namespace

void Refs::Reset() {
  Next = 1;
  Posts.clear();
  byID.clear();
}

int64_t Refs::Ref(int64_t id) {
  if (auto it = byID.find(id); it != byID.end()) return it->second;
  int64_t n = Next++;
  Posts[n] = id;
  byID[id] = n;
  return n;
}

void Refs::Rewind(int64_t next) {
  if (next >= Next) return;
  for (auto it = Posts.lower_bound(next); it != Posts.end();) {
    byID.erase(it->second);
    it = Posts.erase(it);
  }
  Next = next;
}

Result<int64_t> Refs::Resolve(std::string_view text) const {
  std::string_view s = trimChars(TrimSpace(text), "[]");
  if (s.empty()) return Error("which post ? give its number in the list, like 3");

  // A post's web address names its id after "/p/".
  if (size_t at = s.find("/p/"); at != std::string_view::npos) {
    if (auto id = parseInt(trimChars(s.substr(at + 3), "/"))) return *id;
  }

  bool isID = s.front() == '#' || s.front() == 'p' || s.front() == 'P';
  auto n = parseInt(s.substr(std::min(s.find_first_not_of("#pP"), s.size())));
  if (!n || *n < 0)
    return Error(fmt::format("{} is not a post : a number of the list (3) or an id (1042)", Quote(s)));
  if (isID) return *n;
  // A number on screen is the list's, however long the list has grown; any
  // other number from 1000 up is an id.
  if (auto it = Posts.find(*n); it != Posts.end()) return it->second;
  if (*n >= 1000) return *n;
  return Error(fmt::format("no post [{}] in the list on screen : /feed first, or give its id (1042)", *n));
}

std::string Refs::Encode() const {
  json posts = json::object();
  for (const auto& [n, id] : Posts) posts[std::to_string(n)] = id;
  return json{{"next", Next}, {"posts", posts}}.dump();
}

Refs Refs::Decode(std::string_view text) {
  Refs r;
  json j = json::parse(text, nullptr, false);
  if (!j.is_object()) return r;
  // No list numbers anything near this many posts: larger numbers are
  // skipped, so that counting on from them can never overflow.
  constexpr int64_t most = 1'000'000'000;
  if (auto it = j.find("next"); it != j.end() && it->is_number_integer())
    r.Next = std::clamp<int64_t>(it->get<int64_t>(), 1, most);
  if (auto it = j.find("posts"); it != j.end() && it->is_object()) {
    for (const auto& [key, value] : it->items()) {
      auto n = parseInt(key);
      if (!n || *n < 1 || *n >= most || !value.is_number_integer()) continue;
      r.Posts[*n] = value.get<int64_t>();
    }
  }
  // Keep every recorded number below Next, whatever the file said, so a new
  // number never overwrites an old one.
  if (!r.Posts.empty()) r.Next = std::max(r.Next, r.Posts.rbegin()->first + 1);
  for (const auto& [n, id] : r.Posts) r.byID[id] = n;
  return r;
}

void Refs::Save() const {
  if (!File.empty()) (void)WriteFileAtomic(File, Encode());
}

Refs LoadRefs(const std::filesystem::path& dir) { return LoadState<Refs>(dir / "refs.json"); }

}  // namespace quoll::app
