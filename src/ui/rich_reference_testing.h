// Tests and fuzzing only: Rich done with the regular expressions it stands
// for (RE2), to check the scanner against. Bounded repeats over Unicode
// classes make RE2's automaton huge, so the patterns match whole runs and
// the length limits are applied here, which gives the same matches.
#pragma once

#include <re2/re2.h>

#include <array>
#include <string>
#include <string_view>

#include "base/text.h"
#include "ui/style.h"

namespace quoll::ui {

namespace reference {

// Copies text with every non-overlapping match of re (searched left to
// right, ^ meaning the start of the whole text) replaced by what `replace`
// appends for it; groups[0] is the whole match.
template <size_t Groups, class Replace>
std::string replaceAll(std::string_view text, const RE2& re, Replace replace) {
  std::string out;
  re2::StringPiece input(text.data(), text.size());
  std::array<re2::StringPiece, Groups> groups;
  size_t pos = 0;
  while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, groups.data(), Groups)) {
    size_t start = static_cast<size_t>(groups[0].data() - text.data());
    size_t end = start + groups[0].size();
    out.append(text.substr(pos, start - pos));
    replace(out, groups);
    if (end == start) {
      if (end < text.size()) out.push_back(text[end]);
      ++end;
    }
    pos = end;
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

inline std::string_view view(re2::StringPiece p) { return {p.data(), p.size()}; }

}  // namespace reference

inline std::string ReferenceRich(const Style& style, std::string_view text) {
  using reference::view;
  static const RE2 link(R"(https?://[^\s<>"]+)");
  static const RE2 tag(R"((^|[^\p{L}\p{N}_#&])(#[\p{L}\p{N}_]+))");
  static const RE2 mention(R"((^|[^\p{L}\p{N}_@.])(@[a-zA-Z0-9_]+))");
  const std::string accent = style.code(Role::accent);
  std::string out = reference::replaceAll<1>(text, link, [&](std::string& o, const auto& m) {
    o += "\x1b[4m" + accent;
    o += view(m[0]);
    if (style.Colors) o += "\x1b[39m";
    o += "\x1b[24m";
  });
  if (!style.Colors) return out;
  out = reference::replaceAll<3>(out, tag, [&](std::string& o, const auto& m) {
    std::string_view t = view(m[2]);
    size_t cut = 1;
    for (size_t n = 0; n < 50 && cut < t.size(); ++n) DecodeRune(t, cut);
    o += view(m[1]);
    o += accent;
    o += t.substr(0, cut);
    o += "\x1b[39m";
    o += t.substr(cut);
  });
  out = reference::replaceAll<3>(out, mention, [&](std::string& o, const auto& m) {
    std::string_view name = view(m[2]);
    if (name.size() - 1 < 3 || name.size() - 1 > 20) {
      o += view(m[0]);
      return;
    }
    o += view(m[1]);
    o += accent;
    o += name;
    o += "\x1b[39m";
  });
  return style.Color(Role::text, out);
}

}  // namespace quoll::ui
