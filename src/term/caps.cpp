/*
 * Works out what the terminal can show, its graphics protocol, true colour and cell size in
 * pixels, from environment variables and from answers to escape-sequence queries. Every outside
 * input comes through a Probe, so Detect can run on made-up answers, and SystemProbe fills one
 * from the real system. DetectFromSettings calls Detect only when probing is wanted and then
 * applies the user's overrides. ImageMode turns the requested media and the detected Caps into the
 * mode to use.
 */
#include "term/caps.h"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "base/text.h"
#include "term/term.h"

namespace quoll::term {

namespace {

using std::chrono::milliseconds;

// Finds, leftmost, `intro` then a run of digits and ";" that `fits` accepts,
// then `end`; the run, or nothing.
template <class Fits>
std::optional<std::string_view> findSequence(std::string_view s, std::string_view intro, Fits fits, char end) {
  // A candidate that fails is skipped, and the search goes on from just past its intro, so a later
  // valid sequence in the same answer is still found.
  for (size_t i = s.find(intro); i != std::string_view::npos; i = s.find(intro, i + 1)) {
    size_t from = i + intro.size(), j = from;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
    if (j < s.size() && s[j] == end && fits(s.substr(from, j - from))) return s.substr(from, j - from);
  }
  return std::nullopt;
}

// A decimal number as the answer gives it; one that does not fit counts as 0.
int number(const std::string& digits) {
  // Six digits or fewer always fit in an int, so atoi cannot overflow here.
  if (digits.empty() || digits.size() > 6) return 0;
  return std::atoi(digits.c_str());
}

// Reads a decimal integer at the start of s as "%d" does (blanks, then an
// optional sign, then digits), advancing s past it.
bool readInt(std::string_view& s, int& out) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  // The '+' is skipped by hand because from_chars does not accept it, though it does read a
  // leading '-'; a value out of range makes from_chars fail, so false is returned.
  if (i < s.size() && s[i] == '+') ++i;
  const char* begin = s.data() + i;
  auto [end, ec] = std::from_chars(begin, s.data() + s.size(), out);
  if (ec != std::errc()) return false;
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  return true;
}

// Lets a temporary, such as a substr, be parsed when the caller does not need to know how far it
// got.
bool readInt(std::string_view&& s, int& out) { return readInt(s, out); }

}  // namespace

Probe SystemProbe() {
  Probe p;
  p.env = [](std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    return std::string(v ? v : "");
  };
  p.interactive = Interactive;
  p.outputIsTerminal = OutputIsTerminal;
  p.query = Query;
  p.cellPixels = CellPixels;
  p.size = Size;
  return p;
}

bool HasSixel(std::string_view answer) {
  // ESC [ ? params c
  auto params = findSequence(answer, "\x1b[?", [](std::string_view run) { return !run.empty(); }, 'c');
  if (!params) return false;
  std::string_view rest = *params;
  while (true) {
    size_t semi = rest.find(';');
    // Any one parameter equal to 4 means sixel support: "\x1b[?62;4;22c" gives params "62;4;22",
    // and the second field matches.
    if (rest.substr(0, semi) == "4") return true;
    if (semi == std::string_view::npos) return false;
    rest.remove_prefix(semi + 1);
  }
}

std::optional<std::pair<int, int>> ParseCellSize(std::string_view answer) {
  // ESC [ 6 ; height ; width t
  auto twoNumbers = [](std::string_view run) {
    // Accepts exactly two fields with a non-empty first and second, so "20;10" passes while ";10",
    // "20;" and "1;2;3" fail.
    size_t semi = run.find(';');
    return semi != 0 && semi != std::string_view::npos && semi + 1 < run.size() &&
           run.find(';', semi + 1) == std::string_view::npos;
  };
  auto sizes = findSequence(answer, "\x1b[6;", twoNumbers, 't');
  if (!sizes) return std::nullopt;
  size_t semi = sizes->find(';');
  // The answer gives the height first, and the pair is returned as width then height:
  // "\x1b[6;20;10t" gives (10, 20).
  return std::pair<int, int>(number(std::string(sizes->substr(semi + 1))), number(std::string(sizes->substr(0, semi))));
}

Caps Detect(const Probe& p) {
  Caps c;
  std::string term = ToLower(p.env("TERM"));
  std::string program = p.env("TERM_PROGRAM");
  c.Terminal = program.empty() ? term : program;
  if (!p.env("WT_SESSION").empty()) c.Terminal = "Windows Terminal";

  if (!p.env("KITTY_WINDOW_ID").empty() || term == "xterm-kitty" || program == "ghostty" ||
      term.find("ghostty") != std::string::npos) {
    c.Graphics = "kitty";
  } else if (program == "iTerm.app" || p.env("LC_TERMINAL") == "iTerm2" || program == "WezTerm" ||
             program == "WarpTerminal") {
    c.Graphics = "iterm";
  } else if (p.env("TMUX").empty() && !StartsWith(term, "screen") && program != "vscode" &&
             p.interactive()) {
    // Multiplexers answer for themselves, not for the terminal outside.
    if (HasSixel(p.query("\x1b[c", 'c', milliseconds(250)))) c.Graphics = "sixel";
  }
  c.TrueColor = true;

  // The 16t query is made only when sixel was chosen and the system reported no size.
  auto [w, h] = p.cellPixels();
  c.CellW = w;
  c.CellH = h;
  if ((c.CellW == 0 || c.CellH == 0) && c.Graphics == "sixel") {
    if (auto size = ParseCellSize(p.query("\x1b[16t", 't', milliseconds(200)))) {
      c.CellW = size->first;
      c.CellH = size->second;
    }
  }
  // A size that is still unusable falls back to the defaults of a fresh Caps.
  if (!UsableCell(c.CellW, c.CellH)) {
    c.CellW = Caps{}.CellW;
    c.CellH = Caps{}.CellH;
  }
  return c;
}

Caps DetectFromSettings(const Settings& s, const Probe& p) {
  Caps c;
  if ((s.media == "auto" || s.media == "sixel") && p.outputIsTerminal()) {
    c = Detect(p);
  } else {
    std::string colorterm = p.env("COLORTERM");
    c.TrueColor = colorterm == "truecolor" || colorterm == "24bit" || !p.env("WT_SESSION").empty();
  }
  if (s.color == "256") c.TrueColor = false;
  if (s.color == "truecolor") c.TrueColor = true;
  if (!s.cell.empty()) {
    int w = 0, h = 0;
    std::string_view rest = s.cell;
    // "8x16" reads 8, leaves "x16", then reads 16 from "16"; the override is applied only when
    // both numbers parse and UsableCell accepts them.
    if (readInt(rest, w) && !rest.empty() && rest[0] == 'x' && readInt(rest.substr(1), h) && UsableCell(w, h)) {
      c.CellW = w;
      c.CellH = h;
    }
  }
  return c;
}

std::string ImageMode(std::string_view media, const Caps& caps, bool outputIsTerminal) {
  // An explicit media setting is returned even when the output is not a terminal; only "auto"
  // becomes "off" there.
  if (!outputIsTerminal && media == "auto") return "off";
  if (!media.empty() && media != "auto") return std::string(media);
  return caps.Graphics.empty() ? "half" : caps.Graphics;
}

}  // namespace quoll::term
