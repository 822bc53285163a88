/*
 * Checks fitting text into cells and the compact number and time formats. Wrap and Truncate are
 * pinned by exact cases on widths of emoji, CJK and combining marks, then checked for staying
 * within their width on arbitrary bytes. Ago and In run with TZ fixed by ScopedEnv, so dates come
 * out the same on any machine, and include the ends of the 64-bit range. Count, Plural and
 * Sparkline are compared with literal strings.
 */
#include "ui/text.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/text.h"
#include "base/testing.h"

namespace quoll::ui {
namespace {

using namespace std::string_literals;
using quoll::testing::ScopedEnv;

using Lines = std::vector<std::string>;

// "aaaa bbbb cccc" at 4 is wrapped at 10: 4 + 1 + 4 = 9 fits, adding " cccc" makes 14. Runs of
// spaces split into empty words, each adding one space, and the empty word that does not fit after
// a full line is dropped at the break. Emoji and CJK take 2 cells: 4 apples plus " a" is exactly
// 10, plus " ab" is 11.
TEST(Wrap, BreaksByCells) {
  const std::string word25 = "abcdefghijklmnopqrstuvwxy";
  struct Case {
    std::string text;
    int width;
    Lines want;
  } cases[] = {
      {"", 20, {""}},
      {"one\n\nthree", 20, {"one", "", "three"}},
      {"aaaa bbbb cccc", 4, {"aaaa bbbb", "cccc"}},  // never narrower than 10
      {"ab " + word25, 10, {"ab", "abcdefghij", "klmnopqrst", "uvwxy"}},
      {"     ", 10, {""}},
      {"  lead", 10, {"lead"}},
      {"a  b", 10, {"a  b"}},                 // inner runs of spaces stay
      {"abc  ", 10, {"abc  "}},               // so do trailing ones that fit
      {"aaaaaaaaaa  b", 10, {"aaaaaaaaaa", "b"}},  // spaces at a break go
      {"🍎🍎🍎🍎 a", 10, {"🍎🍎🍎🍎 a"}},      // 8 + 1 + 1 cells fit
      {"🍎🍎🍎🍎 ab", 10, {"🍎🍎🍎🍎", "ab"}},
      {"日本語日本語日本語", 10, {"日本語日本", "語日本語"}},
      {"11111 22222 33333", 11, {"11111 22222", "33333"}},
      {"line one\nline two", 40, {"line one", "line two"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c.text) + " at " + std::to_string(c.width));
    EXPECT_EQ(Wrap(c.text, c.width), c.want);
  }
}

// 2000 characters with every third one double-width; a wide character that would reach cell 42
// starts the next piece, so pieces are 40 or 41 cells and, joined again, equal the word.
TEST(Wrap, CutsAVeryLongWordIntoFullLines) {
  std::string word;
  for (int i = 0; i < 2000; ++i) word += i % 3 ? "a" : "日";
  Lines got = Wrap("ab " + word + " cd", 41);
  ASSERT_GT(got.size(), 3u);
  EXPECT_EQ(got.front(), "ab");
  std::string joined;
  for (size_t i = 1; i + 1 < got.size(); ++i) {
    EXPECT_GE(CellWidth(got[i]), 40);  // a wide character may leave one cell free
    EXPECT_LE(CellWidth(got[i]), 41);
    joined += got[i];
  }
  EXPECT_TRUE(EndsWith(got.back(), " cd"));
  joined += got.back().substr(0, got.back().size() - 3);
  EXPECT_EQ(joined, word);
}

// Twelve letters, each with a combining accent and 1 cell wide: the cut falls after ten whole
// letters, leaving 2 for the second line.
TEST(Wrap, CutsLongWordsAtWholeCharacters) {
  std::string accented;
  for (int i = 0; i < 12; ++i) accented += "e\u0301";
  Lines got = Wrap(accented, 10);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(CellWidth(got[0]), 10);
  EXPECT_EQ(got[0] + got[1], accented);
  EXPECT_TRUE(EndsWith(got[0], "\u0301"));  // the mark stays with its letter
}

// Negative and zero widths are included: Wrap still fills up to 10 cells, and Truncate must not
// exceed zero.
TEST(WrapAndTruncate, StayWithinTheWidthForAnyBytes) {
  const std::string texts[] = {
      "plain text with some words in it that goes on and on",
      "\xff\xfe\xc3 \xe2\x82 broken\x80utf8 \xf0\x9f\x8d"s,
      "nul\0inside and a tab\there"s,
      "🇦🇺🇳🇿👩‍👩‍👧‍👦 混合テキスト mixed العربية text ✓✓✓✓✓✓✓✓✓✓✓✓",
      std::string(300, 'x'),
      "\n\n \n",
  };
  for (const auto& text : texts) {
    for (int width : {-3, 0, 1, 9, 10, 11, 37}) {
      SCOPED_TRACE(Quote(text) + " at " + std::to_string(width));
      for (const auto& line : Wrap(text, width)) EXPECT_LE(CellWidth(line), std::max(width, 10));
      std::string cut = Truncate(text, width);
      EXPECT_LE(CellWidth(cut), std::max(width, 0));
      EXPECT_EQ(cut.find('\n'), std::string::npos);
    }
  }
}

// At width 9 the ten digits do not fit, so 8 digits plus the 1-cell ellipsis are kept. "日本語" at 4
// keeps 日 (2 cells) and the ellipsis. At width 0 a non-empty text gives "", since not even the
// ellipsis fits.
TEST(Truncate, EndsWithAnEllipsisOnlyWhenCut) {
  struct Case {
    std::string text;
    int width;
    std::string want;
  } cases[] = {
      {"0123456789", 10, "0123456789"},
      {"0123456789", 9, "01234567…"},
      {"two\nlines", 20, "two lines"},
      {"日本語", 4, "日…"},
      {"日本語", 6, "日本語"},
      {"abc", 0, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c.text) + " at " + std::to_string(c.width));
    EXPECT_EQ(Truncate(c.text, c.width), c.want);
  }
}

constexpr int64_t minute = 60, hour = 3600, day = 86400;

// Negative ago values are times in the future, which Ago reports as "now". Seven days back is a
// date, with the year shown only for the previous year's Dec 25.
TEST(Ago, RelativeThenDate) {
  ScopedEnv zone("TZ", "UTC0");
  const int64_t now = 1710417600;  // 2024-03-14 12:00 UTC
  struct Case {
    int64_t ago;
    std::string want;
  } cases[] = {
      {-1, "now"},
      {-day, "now"},
      {0, "now"},
      {59, "now"},
      {minute, "1m"},
      {hour - 1, "59m"},
      {hour, "1h"},
      {23 * hour + 59 * minute, "23h"},
      {day, "1d"},
      {6 * day + 23 * hour, "6d"},
      {7 * day, "Mar 7"},
      {now - 1703505600, "Dec 25 2023"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ago);
    EXPECT_EQ(Ago(now - c.ago, now), c.want);
  }
}

// JST-9 is nine hours ahead of UTC, so both times fall on the next local day; "Jan 1" has no year
// because it is compared with the year of now.
TEST(Ago, DatesAreInTheLocalZone) {
  const int64_t now = 1710417600;          // 2024-03-14 12:00 UTC
  const int64_t t = 1709755200;            // 2024-03-06 20:00 UTC
  ScopedEnv tokyo("TZ", "JST-9");               // 2024-03-07 05:00 there
  EXPECT_EQ(Ago(t, now), "Mar 7");
  const int64_t newYear = 1704056400;      // 2023-12-31 21:00 UTC, 2024-01-01 in Tokyo
  EXPECT_EQ(Ago(newYear, now), "Jan 1");
}

// Times from a server can be anything; they never wrap around.
TEST(AgoAndIn, HoldAtTheEndsOfTheRange) {
  ScopedEnv zone("TZ", "UTC0");
  const int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
  const int64_t now = 1710417600;
  EXPECT_EQ(Ago(lo, now), "Jan 1 1");
  EXPECT_EQ(Ago(hi, now), "now");
  EXPECT_EQ(Ago(0, hi), "Jan 1 1970");
  EXPECT_EQ(Ago(hi, lo), "now");
  EXPECT_EQ(In(lo, now), "1m");
  EXPECT_EQ(In(hi, now), "106751991147504d");
  EXPECT_EQ(In(hi, lo), "106751991167300d");
  EXPECT_EQ(In(lo, hi), "1m");
}

// Whole units are cut down: 90 minutes gives 1h. Up to 47 hours stays in hours, and days begin at
// 48.
TEST(In, TimeLeft) {
  const int64_t now = 1710417600;
  struct Case {
    int64_t ahead;
    std::string want;
  } cases[] = {
      {30, "1m"},
      {-hour, "1m"},  // already past
      {59 * minute + 59, "59m"},
      {90 * minute, "1h"},
      {47 * hour + 59 * minute, "47h"},
      {48 * hour, "2d"},
      {50 * hour, "2d"},
      {72 * hour, "3d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ahead);
    EXPECT_EQ(In(now + c.ahead, now), c.want);
  }
}

// Below 10k one decimal is kept, and the rounding of the double decides the digit: 1.25 gives 1.2,
// 1.35 gives 1.4, and 9.999 becomes "10.0", trimmed to "10k". From 10k thousands are cut down
// (15999 gives 15k). Negatives are never shortened.
TEST(Count, CompactNumbers) {
  struct Case {
    int64_t n;
    std::string want;
  } cases[] = {
      {0, "0"},           {-5, "-5"},        {-20000, "-20000"}, {999, "999"},
      {1000, "1k"},       {1050, "1.1k"},    {1250, "1.2k"},     {1350, "1.4k"},
      {9999, "10k"},      {10000, "10k"},    {15999, "15k"},     {999999, "999k"},
      {1000000, "1M"},    {1250000, "1.2M"}, {2500000, "2.5M"},  {1999999999, "2000M"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(Count(c.n), c.want);
  }
}

// Only exactly 1 takes the singular; larger counts go through Count.
TEST(Plural, OneOrCountedMany) {
  EXPECT_EQ(Plural(1, "vote", "votes"), "1 vote");
  EXPECT_EQ(Plural(0, "vote", "votes"), "0 votes");
  EXPECT_EQ(Plural(2, "reply", "replies"), "2 replies");
  EXPECT_EQ(Plural(1500, "post", "posts"), "1.5k posts");
}

// The block is v·7/m: 5·7/10 = 3 gives ▄ and 1 to 8 map to blocks 0 to 7. With big as the maximum,
// m·7 would overflow, so the long double path scales big/2 to 3.5, which is cut to ▄.
TEST(Sparkline, OneBlockPerValue) {
  const int64_t big = std::numeric_limits<int64_t>::max();
  struct Case {
    std::vector<int64_t> values;
    std::string want;
  } cases[] = {
      {{0, 5, 10}, "▁▄█"},
      {{0, 0}, "▁▁"},
      {{}, ""},
      {{3}, "█"},
      {{1, 2, 3, 4, 5, 6, 7, 8}, "▁▂▃▄▅▆▇█"},
      {{big, big / 2, 0}, "█▄▁"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    EXPECT_EQ(Sparkline(c.values), c.want);
  }
}

}  // namespace
}  // namespace quoll::ui
