// Text by terminal cells and by whole characters, and the one sanitiser that
// every text from outside passes through before it reaches the terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quoll {

// Decodes one code point at s[i], advancing i. Invalid UTF-8 yields U+FFFD
// and consumes one byte.
char32_t DecodeRune(std::string_view s, size_t& i);
void AppendRune(std::string& out, char32_t r);
std::u32string ToRunes(std::string_view s);
std::string FromRunes(std::u32string_view r);

// Splits text into grapheme clusters (whole characters as the terminal draws them).
std::vector<std::string_view> Graphemes(std::string_view s);

// Display width in cells of plain text (no escape sequences): wide and
// fullwidth characters take two cells, combining and zero-width ones none.
int CellWidth(std::string_view s);
// Width of one grapheme cluster.
int GraphemeWidth(std::string_view g);
// The longest prefix of whole characters whose width is at most `width`.
std::string_view CutToWidth(std::string_view s, int width);

// Makes remote text safe to print: ESC, C0 controls other than line feed,
// DEL, C1 controls and bidirectional controls (which could reorder the rest
// of a line) become visible symbols, invalid UTF-8 becomes U+FFFD, and tabs
// become spaces to the next stop of 4 cells, so no text from outside can emit
// an escape sequence and every cell it takes is counted.
std::string Sanitize(std::string_view s);
// For names, handles and other one-line labels: as Sanitize, and line feeds
// and tabs become single spaces.
std::string SanitizeLine(std::string_view s);

// Go-style %q: the text between double quotes, with \" \\ and escapes for
// non-printable characters (\n, \x1b, \u00a0, \U000e0001); printable
// non-ASCII characters are kept.
std::string Quote(std::string_view s);

// JSON text made readable for a lenient reader: invalid UTF-8 becomes U+FFFD
// and a number too large for any floating-point value becomes null, so one
// bad value costs only itself instead of the whole document.
std::string MendJSON(std::string_view json);

std::string ToLower(std::string_view s);  // ASCII only
std::string_view TrimSpace(std::string_view s);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);

}  // namespace quoll
