/*
 * Checks draft.h case by case: flag removes every use of an option and keeps the last value,
 * extractMedia gathers media paths in the order typed, parseDraft takes the options off in turn
 * and joins a read file, and size picks B, KB or MB.
 */
#include "app/draft.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/files.h"
#include "base/testing.h"

namespace quoll::app {
namespace {
namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// "x--at 9:00" stays whole because a name only counts at the start or after white space, and a
// lone "--at" stays because a value must follow white space; each removed use takes its leading
// blank, so "a", " b" and " c" remain.
TEST(Draft, FlagTakesEveryMatchAndKeepsTheLastValue) {
  struct Case {
    const char* in;
    const char* rest;
    const char* value;
  } cases[] = {
      {"hello --at 18:00", "hello", "18:00"},
      {"--at 9:00 hello", "hello", "9:00"},
      {"a --at 9:00 b --at \"tomorrow 9:00\" c", "a b c", "tomorrow 9:00"},  // the second counts
      {"x --at 'in words'", "x", "in words"},
      {"x--at 9:00", "x--at 9:00", ""},  // an option stands after white space
      {"  plain text  ", "plain text", ""},
      {"--at", "--at", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto [rest, value] = flag(timeOption(), c.in);
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(value, c.value);
  }
}

// An unclosed quote falls back to a run of non-blank characters, so the path keeps its "; any word
// after -i is taken as a path.
TEST(Draft, ExtractMediaInTheOrderTyped) {
  struct Case {
    const char* in;
    const char* text;
    Paths paths;
  } cases[] = {
      {"hello -m a.png world", "hello world", {"a.png"}},
      {"-m a.png -i b.jpg --media c.gif", "", {"a.png", "b.jpg", "c.gif"}},
      {"look -m \"my photo.png\" here", "look here", {"my photo.png"}},
      {"a -m 'b c.png' d", "a d", {"b c.png"}},
      {"I think -i know", "I think", {"know"}},
      {"x -m \"open.png", "x", {"\"open.png"}},
      {"two\\nlines -m a.png", "two\nlines", {"a.png"}},
      {"no media here", "no media here", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto [text, paths] = extractMedia(c.in);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(paths, c.paths);
  }
}

TEST(Draft, ParseDraftTakesTheOptionsOffInOrder) {
  quoll::testing::TempDir tmp;
  fs::path dir = tmp.path();
  fs::path file = dir / "thread text.md";
  // The name has a space and the text holds "\n" and -m, so a quoted --file value stays whole and
  // the file's text is never parsed.
  ASSERT_FALSE(WriteFileAtomic(file, "\n  from a file\\n -m kept.png\n\n"));

  auto d = parseDraft("hi #there -m a.png --gif \"happy cat\" -m b.jpg", 1000);
  ASSERT_TRUE(d) << d.error().text;
  EXPECT_EQ(d->Text, "hi #there");
  EXPECT_EQ(d->Files, (Paths{"a.png", "b.jpg"}));
  EXPECT_EQ(d->GIF, "happy cat");
  EXPECT_EQ(d->At, 0);

  d = parseDraft("intro\\nline --file \"" + file.string() + "\"", 1000);
  ASSERT_TRUE(d) << d.error().text;
  // "intro\nline" is joined to the file's text by one line feed, then the whole is trimmed: the
  // file's leading line feed stays, its trailing ones go.
  EXPECT_EQ(d->Text, "intro\nline\n\n  from a file\\n -m kept.png") << "the file's text is taken as it is";
  EXPECT_TRUE(d->Files.empty());
  d = parseDraft("--file '" + file.string() + "'", 1000);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Text, "from a file\\n -m kept.png");

  d = parseDraft("later --at +2h", 1000);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Text, "later");
  EXPECT_EQ(d->At, 1000 + 7200);

  auto bad = parseDraft("x --file nowhere.md", 1000);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "cannot read nowhere.md");
  bad = parseDraft("x --at soon", 1000);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text.rfind("when ? ", 0), 0u);
}

// 1048575 is the last KB value, since 1048575 / 1024 truncates to 1023; negative sizes fall in the
// B branch.
TEST(Draft, Sizes) {
  struct Case {
    int64_t n;
    const char* want;
  } cases[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1 KB"}, {1048575, "1023 KB"},
               {1048576, "1.0 MB"}, {5 * 1048576 + 524288, "5.5 MB"}, {-3, "-3 B"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(size(c.n), c.want);
    EXPECT_EQ(humanSize(c.n), c.want);
  }
}

}  // namespace
}  // namespace quoll::app
