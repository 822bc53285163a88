/*
 * Measures and cuts text by terminal cells using utf8proc grapheme segmentation, makes outside
 * text printable, quotes strings Go-style and mends JSON numbers. The width functions share the
 * lazy eachGrapheme walker, so CutToWidth stops decoding at the first cluster that does not fit.
 * Sanitize and SanitizeLine share one pass that tracks the column for tab stops and maps controls
 * to visible code points. Quote escapes code point by code point. All decoding goes through
 * DecodeRune, which turns each invalid byte into U+FFFD.
 */
#include "base/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quoll {

namespace {

// Calls f with each grapheme cluster of s in order until f returns false.
// Clusters are found one at a time, so a caller that stops early pays only
// for the part of the text it looked at.
template <class F>
void eachGrapheme(std::string_view s, F f) {
  // start is the byte where the current cluster begins; i is the next byte to decode.
  size_t start = 0, i = 0;
  // utf8proc keeps its break state here between calls, for rules that span more than two code
  // points, such as flag pairs.
  utf8proc_int32_t state = 0;
  char32_t prev = 0;
  bool first = true;
  while (i < s.size()) {
    size_t at = i;
    char32_t r = DecodeRune(s, i);
    // No break is asked for before the first rune, since a cluster holds at least one.
    if (!first && utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev),
                                                   static_cast<utf8proc_int32_t>(r), &state)) {
      // The cluster ends just before r, which starts at byte offset at.
      if (!f(s.substr(start, at - start))) return;
      start = at;
    }
    first = false;
    prev = r;
  }
  // The last cluster is emitted here unless s was empty. The walk has already returned if f asked
  // to stop.
  if (start < s.size()) f(s.substr(start));
}

}  // namespace

std::vector<std::string_view> Graphemes(std::string_view s) {
  std::vector<std::string_view> out;
  eachGrapheme(s, [&](std::string_view g) {
    out.push_back(g);
    return true;
  });
  return out;
}

namespace {

int runeWidth(char32_t r) {
  // C0, DEL and C1 controls draw nothing. Printable ASCII is decided without utf8proc.
  if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return 0;
  if (r < 0x7F) return 1;
  int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(r));
  // Any negative width from utf8proc counts as zero.
  return w < 0 ? 0 : w;
}

bool isRegionalIndicator(char32_t r) { return r >= 0x1F1E6 && r <= 0x1F1FF; }

}  // namespace

int GraphemeWidth(std::string_view g) {
  int w = 0, regional = 0;
  for (size_t i = 0; i < g.size();) {
    char32_t r = DecodeRune(g, i);
    if (r == 0xFE0F) return 2;  // emoji presentation selector
    // A second regional indicator in one cluster makes a flag, which is 2 cells. A lone indicator
    // falls through to its own width.
    if (isRegionalIndicator(r) && ++regional == 2) return 2;
    w = std::max(w, runeWidth(r));
  }
  return w;
}

int CellWidth(std::string_view s) {
  // Plain ASCII is by far the common case and needs no cluster segmentation.
  bool ascii = true;
  for (unsigned char c : s) {
    // Control bytes also leave the fast path, because it counts every byte as 1 while runeWidth
    // gives controls 0.
    if (c >= 0x80 || c < 0x20 || c == 0x7F) {
      ascii = false;
      break;
    }
  }
  if (ascii) return static_cast<int>(s.size());
  int w = 0;
  eachGrapheme(s, [&](std::string_view g) {
    w += GraphemeWidth(g);
    return true;
  });
  return w;
}

std::string_view CutToWidth(std::string_view s, int width) {
  // A width of zero or less gives the empty prefix.
  if (width <= 0) return s.substr(0, 0);
  int w = 0;
  size_t end = 0;
  eachGrapheme(s, [&](std::string_view g) {
    int gw = GraphemeWidth(g);
    // The cut stops at the first cluster that does not fit, even if narrower ones follow. "漢字漢" at
    // width 3 keeps 2 cells, then 4 would exceed 3, so the result is "漢".
    if (w + gw > width) return false;
    w += gw;
    // g views s, so the pointer difference is the byte offset just past the last cluster kept.
    end = static_cast<size_t>(g.data() + g.size() - s.data());
    return true;
  });
  return s.substr(0, end);
}

namespace {

// Embeddings and overrides (U+202A to U+202E), isolates (U+2066 to U+2069), and the LRM, RLM and
// ALM marks.
bool isBidiControl(char32_t r) {
  return (r >= 0x202A && r <= 0x202E) || (r >= 0x2066 && r <= 0x2069) || r == 0x200E ||
         r == 0x200F || r == 0x061C;
}

// Tab stops of remote text, in cells from the start of its line.
constexpr int kTabWidth = 4;

// line selects the one-line form used by SanitizeLine.
std::string sanitize(std::string_view s, bool line) {
  std::string out;
  out.reserve(s.size());
  int col = 0;  // cells since the last line feed, for tab stops
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Each printable ASCII byte is one cell.
    if (c >= 0x20 && c < 0x7F) {  // fast path for printable ASCII
      out.push_back(static_cast<char>(c));
      ++col;
      ++i;
      continue;
    }
    // An invalid byte is consumed alone and comes back as U+FFFD, which is then appended as valid
    // UTF-8.
    char32_t r = DecodeRune(s, i);
    if (r == '\n') {
      out.push_back(line ? ' ' : '\n');
      // In line mode the space takes a cell on the same line; otherwise the column restarts for
      // the new line.
      col = line ? col + 1 : 0;
    } else if (r == '\t') {
      // A tab would be drawn by the terminal at its own stops while every
      // measure here counts it as nothing: spaces are what they look like.
      int n = line ? 1 : kTabWidth - col % kTabWidth;
      // At column 2 this gives 4 - 2 = 2 spaces ("ab\tx" becomes "ab  x"). At column 4 it gives a
      // full 4.
      out.append(static_cast<size_t>(n), ' ');
      col += n;
    } else {
      // C0 controls map to the control pictures block at U+2400 plus their value, so ESC (0x1B)
      // becomes U+241B.
      if (r < 0x20)
        r = 0x2400 + r;  // control pictures: ␛ for ESC
      else if (r == 0x7F)
        r = 0x2421;  // ␡
      else if ((r >= 0x80 && r < 0xA0) || isBidiControl(r))
        r = 0xFFFD;  // C1 controls, and marks that could reorder what follows
      AppendRune(out, r);
      // The column advances by the drawn width, so "日本" puts it at 4 and a following tab adds four
      // spaces.
      col += runeWidth(r);
    }
  }
  return out;
}

}  // namespace

std::string Sanitize(std::string_view s) { return sanitize(s, false); }
std::string SanitizeLine(std::string_view s) { return sanitize(s, true); }

namespace {

// Space, letters, marks, numbers, punctuation and symbols count as printable. Other separators
// (U+00A0), format characters (U+202E), controls and unassigned code points are escaped.
bool isPrint(char32_t r) {
  if (r == ' ') return true;
  if (r > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME: case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO: case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS: case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF: case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    char32_t r = DecodeRune(s, i);
    // An invalid byte is told apart from a real U+FFFD in the text by its one-byte length, so
    // "\xff" quotes as \xff while an encoded U+FFFD is kept.
    if (r == 0xFFFD && i - at == 1 && static_cast<unsigned char>(s[at]) >= 0x80) {
      unsigned char b = static_cast<unsigned char>(s[at]);
      out += "\\x";
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
      continue;
    }
    // Quote and backslash are printable, so they must be escaped before the isPrint test.
    if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
      continue;
    }
    if (isPrint(r)) {
      AppendRune(out, r);
      continue;
    }
    switch (r) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    // Remaining C0 controls and DEL take two hex digits: ESC becomes \x1b.
    if (r < ' ' || r == 0x7F) {
      out += "\\x";
      out.push_back(hex[r >> 4]);
      out.push_back(hex[r & 15]);
    } else if (r < 0x10000) {
      out += "\\u";
      for (int sh = 12; sh >= 0; sh -= 4) out.push_back(hex[(r >> sh) & 15]);
    } else {
      out += "\\U";
      for (int sh = 28; sh >= 0; sh -= 4) out.push_back(hex[(r >> sh) & 15]);
    }
  }
  out.push_back('"');
  return out;
}

// One pass that tracks whether it is inside a string literal, so number-like text inside strings
// is never touched.
std::string MendJSON(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool inString = false;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Non-ASCII bytes are decoded and re-encoded, inside strings or out, which turns each invalid
    // byte into U+FFFD.
    if (c >= 0x80) {
      AppendRune(out, DecodeRune(s, i));
      continue;
    }
    if (inString) {
      out.push_back(s[i++]);
      // The byte after a backslash is copied with it, so \" does not end the string. A non-ASCII
      // byte there is left for the decoder above, so it is still mended.
      if (c == '\\' && i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) out.push_back(s[i++]);
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    // Only '-' or a digit outside a string starts a number; every other byte is copied.
    if (c != '-' && (c < '0' || c > '9')) {
      out.push_back(s[i++]);
      continue;
    }
    size_t end = i;
    while (end < s.size() && std::string_view("0123456789+-.eE").find(s[end]) != std::string_view::npos) ++end;
    std::string number(s.substr(i, end - i));
    double d = std::strtod(number.c_str(), nullptr);
    // strtod gives infinity when the value overflows, so 1e400 and -1E+999 become null. 1e-999
    // underflows to a finite zero and 99999999999999999999999 is finite, so both stay as written.
    out += std::isinf(d) ? "null" : number;
    i = end;
  }
  return out;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  // The six whitespace characters of the C locale.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// substr clamps to the size of s, so a prefix longer than s compares unequal.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

}  // namespace quoll
