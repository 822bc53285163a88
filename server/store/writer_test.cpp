/*
 * Checks that AppendString's output parses as a JSON string holding the expected text, and that
 * Obj separates keys with commas and nests objects.
 */
#include "store/writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quoll::server::store {
namespace {

using namespace std::string_literals;

// Whatever the text, the output parses as JSON and gives the text back
// (broken UTF-8 as U+FFFD).
TEST(ServerWriter, StringsRoundTripThroughAParser) {
  // want differs from in only for broken UTF-8: a lone 0xff gives one U+FFFD, a cut three-byte
  // sequence gives one per byte, and an encoded U+FFFD passes unchanged.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "plain"},
      {"say \"hi\" \\ bye", "say \"hi\" \\ bye"},
      {"tab\tline\nfeed\r\x01\x1f\x7f", "tab\tline\nfeed\r\x01\x1f\x7f"},
      {"\0nul"s, "\0nul"s},
      {"café 日本 🦘", "café 日本 🦘"},
      {"bad \xff byte", "bad \uFFFD byte"},
      {"cut \xe6\x97", "cut \uFFFD\uFFFD"},
      {"\xef\xbf\xbd kept", "\uFFFD kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out;
    AppendString(out, c.in);
    // With exceptions off, bad input parses to a discarded value, so is_string fails instead of
    // throwing.
    auto parsed = nlohmann::json::parse(out, nullptr, false);
    ASSERT_TRUE(parsed.is_string()) << out;
    EXPECT_EQ(parsed.get<std::string>(), c.want);
  }
}

TEST(ServerWriter, ObjectsNestAndSeparate) {
  std::string out;
  Obj o(out);
  // OptInt with nullopt writes null, and with a value writes the number.
  o.Int("id", -7).Bool("ok", true).Str("s", "x").Null("n").OptInt("none", std::nullopt).OptInt("some", 3);
  Obj inner(o.Key("inner"));
  inner.Raw("list", "[1,2]").End();
  o.End();
  EXPECT_EQ(out, R"({"id":-7,"ok":true,"s":"x","n":null,"none":null,"some":3,"inner":{"list":[1,2]}})");
}

}  // namespace
}  // namespace quoll::server::store
