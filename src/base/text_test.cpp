#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quoll {

TEST(Sanitize, NoRemoteTextCanEmitAnEscapeSequence) {
  const std::string hostile[] = {
      "\x1b]52;c;ZXZpbA==\x07",         // clipboard write
      "\x1b]0;owned\x1b\\",             // title change
      "\x1b[2J\x1b[H",                  // clear and cursor home
      "\xc2\x9b" "31m",                 // C1 CSI as a code point
      "\x9b" "31m",                     // one-byte CSI (invalid UTF-8)
      "\xc2\x9d" "0;x\xc2\x9c",         // C1 OSC ... ST
      "a\x7f\x08" "b\r",                // DEL, backspace, carriage return
      "\xe2\x80\xae" "evil",            // right-to-left override
  };
  for (const auto& s : hostile) {
    SCOPED_TRACE(Quote(s));
    for (const auto& out : {Sanitize(s), SanitizeLine(s)}) {
      // The output is valid UTF-8 (so no stray byte can start a C1 sequence)
      // and holds no control character but line feed and tab.
      std::u32string runes = ToRunes(out);
      EXPECT_EQ(FromRunes(runes), out);
      for (char32_t r : runes) {
        EXPECT_FALSE(r < 0x20 && r != '\n' && r != '\t') << "C0 control left";
        EXPECT_FALSE(r >= 0x7F && r < 0xA0) << "DEL or C1 control left";
      }
    }
  }
}

TEST(Sanitize, KeepsOrdinaryTextAndShowsControlsVisibly) {
  EXPECT_EQ(Sanitize("héllo\nwörld ✓ 🍎"), "héllo\nwörld ✓ 🍎");
  EXPECT_EQ(Sanitize("a\x1b[31mb"), "a\u241b[31mb");
  EXPECT_EQ(SanitizeLine("two\nlines"), "two lines");
}

// Bidirectional controls could make the rest of a line read differently
// from what it holds, in post text as much as in names.
TEST(Sanitize, ShowsBidirectionalControls) {
  for (const char* control : {"\u202e", "\u202a", "\u2066", "\u2067", "\u2068", "\u2069", "\u200e",
                              "\u200f", "\u061c"}) {
    SCOPED_TRACE(Quote(control));
    std::string text = std::string("ab") + control + "dc";
    EXPECT_EQ(Sanitize(text), "ab\uFFFDdc");
    EXPECT_EQ(SanitizeLine(text), "ab\uFFFDdc");
  }
  EXPECT_EQ(Sanitize("עברית ومعها"), "עברית ومعها");  // right-to-left letters stay
}

// Tabs become the spaces they would look like, so widths count them.
TEST(Sanitize, ExpandsTabs) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\tx", "    x"},
      {"ab\tx", "ab  x"},
      {"abcd\tx", "abcd    x"},
      {"wörld\t✓", "wörld   ✓"},
      {"日本\tx", "日本    x"},    // four cells already
      {"a\nb\tc", "a\nb   c"},    // stops count from each line's start
      {"\t\t", "        "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c.in));
    EXPECT_EQ(Sanitize(c.in), c.out);
  }
  EXPECT_EQ(SanitizeLine("a\tb"), "a b");
}

TEST(Quote, MatchesGoQuoting) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"hello", "\"hello\""},
      {"", "\"\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"a\nb\t", "\"a\\nb\\t\""},
      {"\x1b[1m", "\"\\x1b[1m\""},
      {"\x7f", "\"\\x7f\""},
      {"é🍎", "\"é🍎\""},
      {"\xff", "\"\\xff\""},
      {"\u00a0", "\"\\u00a0\""},
      {"\u202e", "\"\\u202e\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Quote(c.in), c.out);
  }
}

TEST(CellWidth, CountsTerminalCells) {
  struct Case {
    std::string s;
    int width;
  } cases[] = {
      {"hello", 5},       {"héllo", 5},         {"e\u0301", 1},  // combining accent
      {"漢字", 4},        {"🍎", 2},            {"❤\uFE0F", 2},   // emoji presentation
      {"🇫🇷", 2},         {"👩\u200d💻", 2},    {"", 0},
      {"\xff\xfe", 2},  // invalid bytes show as replacement characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(CellWidth(c.s), c.width);
  }
}

TEST(CutToWidth, KeepsWholeCharacters) {
  EXPECT_EQ(CutToWidth("abcdef", 3), "abc");
  EXPECT_EQ(CutToWidth("漢字漢", 3), "漢");
  EXPECT_EQ(CutToWidth("e\u0301e\u0301", 1), "e\u0301");
  EXPECT_EQ(CutToWidth("abc", 0), "");
  EXPECT_EQ(CutToWidth("abc", 10), "abc");
}

// True when s holds ESC, a C1 control (raw or UTF-8 encoded), DEL, or a C0
// control other than those in `allowed`.
bool hasControl(std::string_view s, std::string_view allowed) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 && allowed.find(static_cast<char>(b)) == std::string_view::npos) return true;
    if (b == 0x7f) return true;
    if (b == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9f)
      return true;
  }
  return false;
}

// Every byte value, turned around at every seventh position, and texts that
// try escape sequences in both encodings of their introducers.
std::vector<std::string> hostileTexts() {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::vector<std::string> out;
  for (size_t n = 0; n < all.size(); n += 7) out.push_back(all.substr(n) + all.substr(0, n));
  for (const char* s : {"\x1b[2J\x1b]0;title\x07", "\xc2\x9b" "31m red", "\x9b" "1m", "a\rb\x08c\x7f",
                        "\xe2\x80\xae reversed", "\x1bP sixel \x1b\\", "\xc3", "tab\tand\nline"})
    out.emplace_back(s);
  return out;
}

TEST(TextHelpers, SanitisedTextHoldsNoControlForAnyInput) {
  for (const std::string& in : hostileTexts()) {
    SCOPED_TRACE(Quote(in.substr(0, 24)));
    EXPECT_FALSE(hasControl(Sanitize(in), "\n\t"));
    EXPECT_FALSE(hasControl(SanitizeLine(in), ""));
    std::string q = Quote(in);
    EXPECT_FALSE(hasControl(q, ""));
    EXPECT_TRUE(q.size() >= 2 && q.front() == '"' && q.back() == '"') << q;
  }
}

TEST(TextHelpers, CutTextFitsItsWidth) {
  for (const std::string& in : hostileTexts()) {
    SCOPED_TRACE(Quote(in.substr(0, 24)));
    for (int n = 0; n <= 8; ++n) {
      std::string_view cut = CutToWidth(in, n);
      EXPECT_LE(CellWidth(cut), n);
      EXPECT_EQ(std::string_view(in).substr(0, cut.size()), cut) << "a cut is a prefix";
    }
  }
}

TEST(MendJSON, SpoilsOnlyTheValuesNoReaderHolds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"({"a":1e400,"b":2})", R"({"a":null,"b":2})"},
      {R"([-1E+999, 1e-999, 1.5e308, 99999999999999999999999])", R"([null, 1e-999, 1.5e308, 99999999999999999999999])"},
      {R"({"s":"1e400 \" 1e400","t":1e400})", R"({"s":"1e400 \" 1e400","t":null})"},
      {"{\"s\":\"a\xff\"}", "{\"s\":\"a\uFFFD\"}"},
      {"{\"s\":\"\\\xc3\"}", "{\"s\":\"\\\uFFFD\"}"},  // a backslash before a bad byte
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(MendJSON(c.in), c.out);
  }
  for (const std::string& in : hostileTexts()) (void)MendJSON(in);
}

}  // namespace quoll
