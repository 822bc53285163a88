/*
 * Tests Refs: how typed text resolves to a post id, how numbers are handed out and reset, how
 * leniently refs.json is read, and whether the numbering survives a restart. Resolve is checked
 * against a numbering decoded from JSON whose list reaches [1000], so that a list number is seen
 * to shadow the id of the same value. The file test runs in an AppTest home directory: it saves,
 * checks the exact JSON and the owner-only mode, reloads, and then checks App::post, which reports
 * the Resolve messages.
 */
#include "app/refs.h"

#include <gtest/gtest.h>

#include "app/app_testing.h"
#include "app/commands.h"
#include "base/files.h"

namespace quoll::app {
namespace {

// Among the cases: "1001" is not in the list but is 1000 or more, so it is an id; "999" is
// neither; the query after "/p/1042" stops the address rule, so the whole text must parse and
// fails; "[ ]" keeps its space after trimming and so is not empty.
TEST(Refs, ResolveWhatTheUserTyped) {
  // A long list: [1000] is on screen and names its post, not post 1000.
  Refs r = Refs::Decode(R"({"next":1001,"posts":{"1":1042,"2":977,"1000":12}})");
  const std::string notInList = " in the list on screen : /feed first, or give its id (1042)";
  const std::string notAPost = " is not a post : a number of the list (3) or an id (1042)";
  struct Case {
    std::string in;
    int64_t id;
    std::string err;
  } cases[] = {
      {"2", 977, ""},
      {"[2]", 977, ""},
      {"  2  ", 977, ""},
      {"[[1]]", 1042, ""},
      {"#2", 2, ""},
      {"p2", 2, ""},
      {"P2", 2, ""},
      {"#p#5", 5, ""},
      {"+2", 977, ""},
      {"1042", 1042, ""},
      {"5000", 5000, ""},
      {"1000", 12, ""},
      {"#1000", 1000, ""},
      {"1001", 1001, ""},
      {"https://quoll.social/p/1042/", 1042, ""},
      {"https://quoll.social/@alice/p/31", 31, ""},
      {"3", 0, "no post [3]" + notInList},
      {"0", 0, "no post [0]" + notInList},
      {"999", 0, "no post [999]" + notInList},
      {"https://quoll.social/p/1042?x=1", 0, "\"https://quoll.social/p/1042?x=1\"" + notAPost},
      {"-3", 0, "\"-3\"" + notAPost},
      {"#-3", 0, "\"#-3\"" + notAPost},
      {"+-3", 0, "\"+-3\"" + notAPost},
      {"p", 0, "\"p\"" + notAPost},
      {"2x", 0, "\"2x\"" + notAPost},
      {"99999999999999999999", 0, "\"99999999999999999999\"" + notAPost},
      {"[\x1b]", 0, "\"\\x1b\"" + notAPost},
      {"", 0, "which post ? give its number in the list, like 3"},
      {" [] ", 0, "which post ? give its number in the list, like 3"},
      {"[ ]", 0, "\" \"" + notAPost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = r.Resolve(c.in);
    if (c.err.empty()) {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(*got, c.id);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text, c.err);
    }
  }
}

// Ref gives a known id its old number and advances Next only for new ids; after Reset the list is
// empty, and 2 is below 1000, so "2" no longer resolves.
TEST(Refs, NumbersAreGivenOnceAndStartAgainAfterReset) {
  Refs r;
  EXPECT_EQ(r.Ref(1042), 1);
  EXPECT_EQ(r.Ref(977), 2);
  EXPECT_EQ(r.Ref(1042), 1);
  EXPECT_EQ(r.Next, 3);
  r.Reset();
  EXPECT_EQ(r.Ref(977), 1);
  EXPECT_FALSE(r.Resolve("2"));
}

// Next is clamped to 1 up to a billion and then raised past the highest kept number; keys that are
// not numbers, keys below 1, keys of a billion or more and values that are not integers are
// skipped.
TEST(Refs, FileIsReadLeniently) {
  struct Case {
    std::string file;
    int64_t next;
    std::map<int64_t, int64_t> posts;
  } cases[] = {
      {R"({"next":4,"posts":{"1":1042,"2":1040,"3":977}})", 4, {{1, 1042}, {2, 1040}, {3, 977}}},
      {R"({"next":0})", 1, {}},
      {R"({"posts":{}})", 1, {}},
      {R"({"next":-5,"posts":{"1":7}})", 2, {{1, 7}}},
      // A number at or past "next" would be overwritten by a new post.
      {R"({"next":2,"posts":{"5":7}})", 6, {{5, 7}}},
      {R"({"next":3,"posts":{"x":1,"0":2,"1":"3","2":4}})", 3, {{2, 4}}},
      {R"({"next":"many"})", 1, {}},
      // Numbers no list reaches are skipped, so counting on never overflows.
      {R"({"next":9223372036854775807,"posts":{"9223372036854775807":1,"2":3}})", 1000000000, {{2, 3}}},
      {R"({"next":-9223372036854775808})", 1, {}},
      {"[1,2]", 1, {}},
      {"{\"next\":4,", 1, {}},
      {"", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Refs r = Refs::Decode(c.file);
    EXPECT_EQ(r.Next, c.next);
    EXPECT_EQ(r.Posts, c.posts);
  }
}

class RefsFile : public testing::AppTest {};

TEST_F(RefsFile, SurvivesARestart) {
  Refs r = LoadRefs(home.path());
  r.Ref(1042);
  r.Ref(977);
  r.Save();
  // This is the compact form Encode writes; the mode check shows that Save leaves the file
  // readable and writable by its owner alone.
  EXPECT_EQ(ReadFile(home.path() / "refs.json").value(), R"({"next":3,"posts":{"1":1042,"2":977}})");
  EXPECT_EQ(std::filesystem::status(home.path() / "refs.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Refs back = LoadRefs(home.path());
  EXPECT_EQ(back.Resolve("2").value(), 977);
  // Decode rebuilds the reverse index, so a reloaded id keeps its number and a new id continues
  // from Next.
  EXPECT_EQ(back.Ref(977), 2);
  EXPECT_EQ(back.Ref(5), 3);
  Call c{"like", {"1"}, "1"};
  // The App's own numbering has no [1], so the list-number error comes back; asking for argument
  // 1, which was not given, gives empty text and the "which post" message.
  EXPECT_EQ(a->post(c, 0).error().text, "no post [1] in the list on screen : /feed first, or give its id (1042)");
  EXPECT_EQ(a->post(c, 1).error().text, "which post ? give its number in the list, like 3");
}

}  // namespace
}  // namespace quoll::app
