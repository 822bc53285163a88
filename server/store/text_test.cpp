/*
 * Table-driven tests of the store's text rules: cleaning a post's text into the form that is
 * signed, finding the hashtags and mentions the client highlights, and checking user names and tag
 * keys.
 */
#include "store/text.h"

#include <gtest/gtest.h>

namespace quoll::server::store {
namespace {

using namespace std::string_literals;

TEST(ServerText, CleanTextMatchesTheSignedForm) {
  // The inputs are std::string, so "\v\0x"s keeps its NUL byte; a plain C string would end at it.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a\r\n\r\n\r\nb", "a\n\nb"},
      {"\ta\tb\t", "a\tb"},
      {"x\u202Ey\u2066z", "xyz"},        // bidirectional controls go
      {"x\uFEFFy", "x\uFEFFy"},          // a zero-width no-break space stays
      {"\x01h\x1bi\x7f\u0085", "hi"},    // C0, DEL and C1 controls go
      {"  \n\nhello\n\n\n\nworld \n", "hello\n\nworld"},
      {"\v\0x"s, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanText(c.in), c.want);
  }
}

TEST(ServerText, ExtractFindsWhatTheClientHighlights) {
  using V = std::vector<std::string>;
  // "x#nope", "&#38;" and "##double" fail because a letter, "&" or "#" comes right before the "#".
  // "x.@carol" and the e-mail fail on "." and a letter before "@". In "#tag@dan" the "g" before
  // "@" stops the mention. Sixty x's are cut to fifty.
  struct Case {
    std::string in;
    V tags, mentions;
  } cases[] = {
      {"#a", {"a"}, {}},
      {"hello #golang and #Go, #golang again", {"golang", "Go"}, {}},
      {"x#nope &#38; ##double", {}, {}},
      {"see https://example.com/page#frag and #real", {"real"}, {}},
      {"https://x.com/#inlink", {"inlink"}, {}},  // after "/" inside a link, as the client colours it
      {"café #naïve #日本", {"naïve", "日本"}, {}},
      {"first line\n#second @bob", {"second"}, {"bob"}},
      {std::string("#") + std::string(60, 'x'), {std::string(50, 'x')}, {}},
      {"@ab is short, (@alice) is not", {}, {"alice"}},
      {"mail bob@example.com or x.@carol", {}, {}},
      {"@Alice_1 and @alice_1", {}, {"alice_1"}},
      {"@a23456789012345678901 is too long", {}, {}},
      {"https://x.com/@carol", {}, {"carol"}},
      {"#tag@dan", {"tag"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Extracted got = Extract(c.in);
    EXPECT_EQ(got.tags, c.tags);
    EXPECT_EQ(got.mentions, c.mentions);
  }
}

TEST(ServerText, UsernamesAndTagKeys) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {{"abc", true},  {"a_b_9", true},  {std::string(20, 'z'), true}, {"ab", false},
               {"Abc", false}, {"a-b", false},   {std::string(21, 'z'), false}, {"é_é", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValidUsername(c.name), c.ok);
  }
  // TagKey lowers case beyond ASCII, as ÉTÉ to été shows. ValidUsername rejects "é_é" even though
  // its five bytes fit the length, because é is outside a-z.
  EXPECT_EQ(TagKey("GoLang"), "golang");
  EXPECT_EQ(TagKey("ÉTÉ"), "été");
}

}  // namespace
}  // namespace quoll::server::store
