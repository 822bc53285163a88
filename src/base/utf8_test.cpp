/*
 * Checks the UTF-8 codec. It decodes valid sequences of each length and replaces each byte of a
 * malformed one with U+FFFD. Encoding round-trips, and code points that are no character are
 * replaced.
 */
#include <gtest/gtest.h>

#include "base/text.h"

namespace quoll {
namespace {

TEST(Utf8, DecodesValidAndRejectsMalformedSequencesOneByteAtATime) {
  struct Case {
    std::string in;
    std::u32string runes;
  } cases[] = {
      {"a\xC3\xA9", U"a\u00E9"},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u20AC\U0001F600"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},          // overlong slash
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},  // overlong three-byte form
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82", U"\uFFFD\uFFFD"},          // cut short
      {"\xE2(", U"\uFFFD("},                  // a continuation byte missing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // The decoder consumes one byte per failure, so "\xE0\x80\xAF" yields three replacement
    // characters.
    EXPECT_EQ(ToRunes(c.in), c.runes);
  }
}

TEST(Utf8, EncodesEveryLengthAndReplacesWhatIsNoCharacter) {
  std::u32string runes = U"a\u00E9\u20AC\U0001F600\U0010FFFF";
  EXPECT_EQ(ToRunes(FromRunes(runes)), runes);
  std::string out;
  AppendRune(out, 0xD800);
  AppendRune(out, 0x110000);
  // EF BF BD is the UTF-8 form of U+FFFD, once for the surrogate and once for the out-of-range
  // value.
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quoll
