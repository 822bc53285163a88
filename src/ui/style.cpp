#include "ui/style.h"

#include <re2/re2.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace quoll::ui {

namespace {

struct Named {
  std::string_view name;
  int r, g, b;
};

constexpr std::array<Named, 5> roles{{
    {"text", 247, 247, 247},
    {"muted", 163, 163, 163},
    {"dim", 112, 112, 112},
    {"faint", 58, 58, 58},
    {"error", 255, 138, 138},
}};

// The accent colour of each theme; the first row is the fallback.
constexpr std::array<Named, 4> themes{{
    {"pink", 249, 189, 255},
    {"green", 210, 255, 179},
    {"violet", 182, 181, 255},
    {"yellow", 255, 248, 181},
}};

template <size_t N>
const Named* find(const std::array<Named, N>& table, std::string_view name) {
  for (const auto& row : table)
    if (row.name == name) return &row;
  return nullptr;
}

// A role, else a theme by that name, else the current theme, else pink.
const Named& rgb(std::string_view name, std::string_view theme) {
  if (auto* row = find(roles, name)) return *row;
  if (auto* row = find(themes, name)) return *row;
  if (auto* row = find(themes, theme)) return *row;
  return themes[0];
}

int cubeStep(int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; }

int square(int v) { return v * v; }

}  // namespace

int xterm256(int r, int g, int b) {
  static constexpr int levels[] = {0, 95, 135, 175, 215, 255};
  int sr = cubeStep(r), sg = cubeStep(g), sb = cubeStep(b);
  int cube = 16 + 36 * sr + 6 * sg + sb;
  int cubeDist = square(r - levels[sr]) + square(g - levels[sg]) + square(b - levels[sb]);
  int k = ((r + g + b) / 3 - 3) / 10;
  if (k < 0) k = 0;
  if (k > 23) k = 23;
  int grey = 10 * k + 8;
  int greyDist = square(r - grey) + square(g - grey) + square(b - grey);
  return greyDist < cubeDist ? 232 + k : cube;
}

bool ColorsAllowed(std::string_view noColor, std::string_view term) {
  return noColor.empty() && term != "dumb";
}

bool IsTheme(std::string_view name) { return find(themes, name) != nullptr; }

std::string Style::code(std::string_view name) const {
  if (!Colors) return "";
  const Named& c = rgb(name, Theme);
  if (True)
    return "\x1b[38;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" +
           std::to_string(c.b) + "m";
  return "\x1b[38;5;" + std::to_string(xterm256(c.r, c.g, c.b)) + "m";
}

namespace {

std::string enclose(std::string_view on, std::string_view text, std::string_view off) {
  std::string out;
  out.reserve(on.size() + text.size() + off.size());
  out.append(on);
  out.append(text);
  out.append(off);
  return out;
}

}  // namespace

std::string Style::Color(std::string_view name, std::string_view text) const {
  if (!Colors) return std::string(text);
  return enclose(code(name), text, "\x1b[39m");
}

std::string Style::Bold(std::string_view text) const { return enclose("\x1b[1m", text, "\x1b[22m"); }

std::string Style::Italic(std::string_view text) const { return enclose("\x1b[3m", text, "\x1b[23m"); }

std::string Style::Handle(std::string_view name) const {
  std::string at = "@";
  at.append(name);
  return Dim(at);
}

std::string Style::Badge(std::string_view colour) const {
  return Color(colour.empty() ? "accent" : colour, Icon("premium"));
}

namespace {

// Copies text to a new string with every non-overlapping match of re
// (searched left to right, ^ meaning the start of the whole text) replaced
// by what `replace` appends for it; groups[0] is the whole match.
template <size_t Groups, class Replace>
std::string replaceAll(std::string_view text, const RE2& re, Replace replace) {
  std::string out;
  out.reserve(text.size() + 64);
  re2::StringPiece input(text.data(), text.size());
  std::array<re2::StringPiece, Groups> groups;
  size_t pos = 0;
  while (pos <= text.size() &&
         re.Match(input, pos, text.size(), RE2::UNANCHORED, groups.data(), Groups)) {
    size_t start = static_cast<size_t>(groups[0].data() - text.data());
    size_t end = start + groups[0].size();
    out.append(text.substr(pos, start - pos));
    replace(out, groups);
    if (end == start) {  // never loop on an empty match
      if (end < text.size()) out.push_back(text[end]);
      ++end;
    }
    pos = end;
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

// Patterns are compiled on first use. Bounded repeats over Unicode classes
// make RE2's automaton huge, so the patterns match whole runs and the length
// limits are applied in code.
const RE2& linkPattern() {
  static const RE2 re(R"(https?://[^\s<>"]+)");
  return re;
}

const RE2& tagPattern() {
  static const RE2 re(R"((^|[^\p{L}\p{N}_#&])(#[\p{L}\p{N}_]+))");
  return re;
}

const RE2& mentionPattern() {
  static const RE2 re(R"((^|[^\p{L}\p{N}_@.])(@[a-zA-Z0-9_]+))");
  return re;
}

constexpr size_t maxTag = 50;                      // characters highlighted of a hashtag
constexpr size_t minMention = 3, maxMention = 20;  // characters of a username

constexpr std::string_view underline = "\x1b[4m", noUnderline = "\x1b[24m",
                           defaultColor = "\x1b[39m";

std::string_view view(re2::StringPiece p) { return {p.data(), p.size()}; }

}  // namespace

std::string Style::Rich(std::string_view text) const {
  std::string accent = code("accent");
  std::string out = replaceAll<1>(text, linkPattern(), [&](std::string& o, const auto& m) {
    o += underline;
    o += accent;
    o += view(m[0]);
    if (Colors) o += defaultColor;
    o += noUnderline;
  });
  if (!Colors) return out;  // hashtags and mentions are only coloured

  if (out.find('#') != std::string::npos) {
    out = replaceAll<3>(out, tagPattern(), [&](std::string& o, const auto& m) {
      std::string_view tag = view(m[2]);
      size_t cut = 1;  // past the '#'
      for (size_t n = 0; n < maxTag && cut < tag.size(); ++n) DecodeRune(tag, cut);
      o += view(m[1]);
      o += accent;
      o += tag.substr(0, cut);
      o += defaultColor;
      o += tag.substr(cut);
    });
  }
  if (out.find('@') != std::string::npos) {
    out = replaceAll<3>(out, mentionPattern(), [&](std::string& o, const auto& m) {
      std::string_view mention = view(m[2]);
      size_t n = mention.size() - 1;
      if (n < minMention || n > maxMention) {
        o += view(m[0]);
        return;
      }
      o += view(m[1]);
      o += accent;
      o += mention;
      o += defaultColor;
    });
  }
  return Color("text", out);
}

}  // namespace quoll::ui
