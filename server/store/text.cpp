#include "store/text.h"

#include <re2/re2.h>
#include <utf8proc.h>

#include <algorithm>
#include <functional>

#include "base/text.h"
#include "device/device.h"

namespace quoll::server::store {
namespace {

// The markers the client puts around highlights. Only the characters next to
// a match matter to the next pattern (each marker starts with ESC and ends in
// "m"), so the same markers reproduce the client's matches exactly.
constexpr std::string_view kOpenLink = "\x1b[4m\x1b[38;5;219m";
constexpr std::string_view kCloseLink = "\x1b[39m\x1b[24m";
constexpr std::string_view kOpen = "\x1b[38;5;219m";
constexpr std::string_view kClose = "\x1b[39m";

// Replaces every match of re in s (scanning as Go's ReplaceAllStringFunc
// does) with what `with` makes of the match's groups.
std::string replaceAll(const RE2& re, const std::string& s,
                       const std::function<std::string(const re2::StringPiece*)>& with) {
  std::string out;
  re2::StringPiece m[3];
  size_t pos = 0;
  const int groups = std::min(re.NumberOfCapturingGroups() + 1, 3);
  while (pos <= s.size() && re.Match(s, pos, s.size(), RE2::UNANCHORED, m, groups)) {
    size_t start = static_cast<size_t>(m[0].data() - s.data());
    size_t end = start + m[0].size();
    out.append(s, pos, start - pos);
    out += with(m);
    if (end == start) {  // never happens with these patterns; guards the loop
      if (end < s.size()) out += s[end];
      end++;
    }
    pos = end;
  }
  if (pos < s.size()) out.append(s, pos);
  return out;
}

void addOnce(std::vector<std::string>& list, std::string v) {
  if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(std::move(v));
}

std::string firstRunes(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) DecodeRune(s, i);
  return std::string(s.substr(0, i));
}

void extractLine(const std::string& line, Extracted& out) {
  static const RE2 link(R"(https?://[^\s<>"]+)");
  // Go's {1,50} over \p{L} makes RE2's automaton explode; "+" and a cut to
  // 50 characters give the same highlight.
  static const RE2 hashtag(R"((^|[^\p{L}\p{N}_#&])(#[\p{L}\p{N}_]+))");
  static const RE2 mention(R"((^|[^\p{L}\p{N}_@.])(@[a-zA-Z0-9_]{3,20})\b)");

  std::string s = replaceAll(link, line, [](const re2::StringPiece* m) {
    return std::string(kOpenLink) + std::string(m[0]) + std::string(kCloseLink);
  });
  s = replaceAll(hashtag, s, [&](const re2::StringPiece* m) {
    std::string tag = firstRunes(std::string_view(m[2].data(), m[2].size()), 51);
    std::string rest(m[2].substr(tag.size()));
    addOnce(out.tags, tag.substr(1));
    return std::string(m[1]) + std::string(kOpen) + tag + std::string(kClose) + rest;
  });
  replaceAll(mention, s, [&](const re2::StringPiece* m) {
    addOnce(out.mentions, ToLower(std::string_view(m[2].data() + 1, m[2].size() - 1)));
    return std::string(m[1]) + std::string(kOpen) + std::string(m[2]) + std::string(kClose);
  });
}

}  // namespace

std::string CleanText(std::string_view text) { return device::Clean(text); }

Extracted Extract(std::string_view text) {
  Extracted out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    extractLine(std::string(text.substr(start, nl - start)), out);
    start = nl + 1;
  }
  return out;
}

std::string TagKey(std::string_view tag) {
  std::string out;
  for (size_t i = 0; i < tag.size();) {
    char32_t r = DecodeRune(tag, i);
    AppendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r))));
  }
  return out;
}

bool ValidUsername(std::string_view name) {
  if (name.size() < 3 || name.size() > 20) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

size_t Runes(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) DecodeRune(text, i);
  return n;
}

}  // namespace quoll::server::store
