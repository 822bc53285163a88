#include "ui/style.h"

#include <utf8proc.h>

#include <algorithm>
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

// The colours of the roles but the accent, in the order of Role.
constexpr std::array<Named, 5> roles{{
    {"text", 247, 247, 247},
    {"muted", 163, 163, 163},
    {"dim", 112, 112, 112},
    {"faint", 58, 58, 58},
    {"error", 255, 138, 138},
}};
static_assert(static_cast<int>(Role::text) == 1 && static_cast<int>(Role::error) == 5);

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

// The theme by that name, else pink.
const Named& theme(std::string_view name) {
  if (auto* row = find(themes, name)) return *row;
  return themes[0];
}

const Named& rgb(Role role, std::string_view accent) {
  if (role == Role::accent) return theme(accent);
  return roles[static_cast<size_t>(role) - 1];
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

namespace {

std::string sequence(const Named& c, bool trueColor) {
  if (trueColor)
    return "\x1b[38;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" +
           std::to_string(c.b) + "m";
  return "\x1b[38;5;" + std::to_string(xterm256(c.r, c.g, c.b)) + "m";
}

}  // namespace

std::string Style::code(Role role) const { return Colors ? sequence(rgb(role, Theme), True) : ""; }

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

std::string Style::Color(Role role, std::string_view text) const {
  if (!Colors) return std::string(text);
  return enclose(code(role), text, "\x1b[39m");
}

std::string Style::Bold(std::string_view text) const { return enclose("\x1b[1m", text, "\x1b[22m"); }

std::string Style::Italic(std::string_view text) const { return enclose("\x1b[3m", text, "\x1b[23m"); }

std::string Style::Handle(std::string_view name) const {
  std::string at = "@";
  at.append(name);
  return Dim(at);
}

std::string Style::Badge(std::string_view colour) const {
  std::string mark = Icon(Icon::premium);
  if (!Colors) return mark;
  return enclose(sequence(theme(IsTheme(colour) ? colour : Theme), True), mark, "\x1b[39m");
}

namespace {

// Rich highlights what these patterns find, each scanning the output of the
// one before:
//   links      https?://[^\s<>"]+
//   hashtags   (^|[^\p{L}\p{N}_#&])(#[\p{L}\p{N}_]{1,50})
//   mentions   (^|[^\p{L}\p{N}_@.])(@[a-zA-Z0-9_]{3,20})\b
// A hand-written scanner gives the same matches in one pass each, without
// building an automaton for the Unicode classes in every process.

constexpr size_t maxTag = 50;                      // characters highlighted of a hashtag
constexpr size_t minMention = 3, maxMention = 20;  // characters of a username

constexpr std::string_view underline = "\x1b[4m", noUnderline = "\x1b[24m",
                           defaultColor = "\x1b[39m";

bool asciiWord(char32_t r) {
  return (r >= '0' && r <= '9') || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || r == '_';
}

// \p{L}, \p{N} or "_".
bool wordRune(char32_t r) {
  if (r < 0x80) return asciiWord(r);
  if (r > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// The character that ends just before s[i]; i is not 0.
char32_t runeBefore(std::string_view s, size_t i) {
  size_t j = i - 1;
  while (j > 0 && i - j < 4 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
  size_t k = j;
  char32_t r = DecodeRune(s, k);
  return k == i ? r : 0xFFFD;
}

bool linkEnd(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '<' || c == '>' || c == '"';
}

// Calls emit(out, start, end) for each link s[start, end), copying the text
// between links to out.
template <class Emit>
std::string eachLink(std::string_view s, Emit emit) {
  std::string out;
  size_t copied = 0;
  for (size_t i = s.find("http"); i != std::string_view::npos; i = s.find("http", i)) {
    size_t j = i + 4;
    if (j < s.size() && s[j] == 's') ++j;
    size_t k = j + 3;
    if (s.substr(j, 3) != "://") {
      ++i;
      continue;
    }
    while (k < s.size() && !linkEnd(s[k])) ++k;
    if (k == j + 3) {
      ++i;
      continue;
    }
    out.append(s.substr(copied, i - copied));
    emit(out, s.substr(i, k - i));
    copied = i = k;
  }
  out.append(s.substr(copied));
  return out;
}

// Finds the hashtags (mark '#') or mentions (mark '@') of s: a mark at the
// start or after a character that `blocks` does not refuse, then a run of
// characters that `inRun` takes. Calls emit(out, mark and run, run length)
// for each, copying the text between them to out.
template <class Blocks, class InRun, class Emit>
std::string eachMarked(std::string_view s, char mark, Blocks blocks, InRun inRun, Emit emit) {
  std::string out;
  size_t copied = 0;
  for (size_t i = s.find(mark); i != std::string_view::npos; i = s.find(mark, i)) {
    if (i > 0 && blocks(runeBefore(s, i))) {
      ++i;
      continue;
    }
    size_t k = i + 1, n = 0;
    while (k < s.size()) {
      size_t at = k;
      if (!inRun(DecodeRune(s, k))) {
        k = at;
        break;
      }
      ++n;
    }
    if (n > 0) {
      out.append(s.substr(copied, i - copied));
      emit(out, s.substr(i, k - i), n);
      copied = k;
    }
    i = std::max(k, i + 1);
  }
  out.append(s.substr(copied));
  return out;
}

}  // namespace

std::string Style::Rich(std::string_view text) const {
  std::string accent = code(Role::accent);
  std::string out = eachLink(text, [&](std::string& o, std::string_view link) {
    o += underline;
    o += accent;
    o += link;
    if (Colors) o += defaultColor;
    o += noUnderline;
  });
  if (!Colors) return out;  // hashtags and mentions are only coloured

  if (out.find('#') != std::string::npos) {
    out = eachMarked(
        out, '#', [](char32_t r) { return wordRune(r) || r == '#' || r == '&'; }, wordRune,
        [&](std::string& o, std::string_view tag, size_t n) {
          size_t cut = tag.size();
          if (n > maxTag) {
            cut = 1;  // past the '#'
            for (size_t i = 0; i < maxTag; ++i) DecodeRune(tag, cut);
          }
          o += accent;
          o += tag.substr(0, cut);
          o += defaultColor;
          o += tag.substr(cut);
        });
  }
  if (out.find('@') != std::string::npos) {
    out = eachMarked(
        out, '@', [](char32_t r) { return wordRune(r) || r == '@' || r == '.'; }, asciiWord,
        [&](std::string& o, std::string_view mention, size_t n) {
          if (n < minMention || n > maxMention) {
            o += mention;
            return;
          }
          o += accent;
          o += mention;
          o += defaultColor;
        });
  }
  return Color(Role::text, out);
}

}  // namespace quoll::ui
