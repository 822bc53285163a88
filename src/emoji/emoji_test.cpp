/*
 * Tests the emoji module against its compiled-in data. It pins the table's counts and name rules,
 * checks that Categories follows the table exactly, and runs Replace on edge cases of colons,
 * bytes and lengths. It also checks Complete's ordering and limit, and Search's three-rank
 * ordering with empty and unmatched queries. Any change to the table data must update the fixed
 * counts here.
 */
#include "emoji/emoji.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/text.h"

namespace quoll::emoji {
namespace {

using namespace std::string_literals;

// Looks up an entry by any of its names, main or alias, with a linear scan. Returns null when no
// entry has the name.
const Entry* named(std::string_view name) {
  for (const auto& e : Table())
    for (auto n : e.Names)
      if (n == name) return &e;
  return nullptr;
}

TEST(Table, HoldsTheWholeDataSet) {
  auto table = Table();
  EXPECT_EQ(table.size(), 1870u);
  std::set<std::string_view> names;
  std::map<size_t, int> byNameCount;
  size_t tags = 0, untagged = 0;
  for (const auto& e : table) {
    SCOPED_TRACE(e.Emoji);
    ASSERT_FALSE(e.Names.empty());
    ++byNameCount[e.Names.size()];
    tags += e.Tags.size();
    untagged += e.Tags.empty();
    EXPECT_LE(e.Tags.size(), 4u);
    for (auto n : e.Names) {
      // Names are unique across the whole table, so the name map in emoji.cpp never has two
      // entries for one name.
      EXPECT_TRUE(names.insert(n).second) << n << " twice";
      // These are the same limits Replace enforces (1 to 40 characters, the nameChar set), so
      // every name can be typed as a shortcode.
      EXPECT_TRUE(n.size() >= 1 && n.size() <= 40) << n;
      EXPECT_EQ(n.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_+-"), n.npos) << n;
    }
  }
  EXPECT_EQ(names.size(), 1913u);
  // 1830×1 + 37×2 + 3×3 = 1913 names, which matches the set size above. 1830 + 37 + 3 = 1870
  // entries, which matches the table size.
  EXPECT_EQ(byNameCount, (std::map<size_t, int>{{1, 1830}, {2, 37}, {3, 3}}));
  // The other 472 entries carry the 689 tags between them, at most 4 each.
  EXPECT_EQ(untagged, 1398u);
  EXPECT_EQ(tags, 689u);

  EXPECT_EQ(table[0].Emoji, "😀");
  EXPECT_EQ(std::vector<std::string_view>(table[0].Names.begin(), table[0].Names.end()),
            std::vector<std::string_view>{"grinning"});
  EXPECT_EQ(std::vector<std::string_view>(table[0].Tags.begin(), table[0].Tags.end()),
            (std::vector<std::string_view>{"smile", "happy"}));
  const Entry* up = named("thumbsup");
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->Emoji, "👍");
  // The name "thumbsup" is an alias; the entry's first, main name is "+1".
  EXPECT_EQ(up->Names[0], "+1");
  EXPECT_EQ(std::vector<std::string_view>(up->Tags.begin(), up->Tags.end()),
            (std::vector<std::string_view>{"approve", "ok"}));
}

TEST(Categories, InTableOrderWithTheirEntries) {
  const std::pair<std::string_view, size_t> want[] = {
      {"Smileys & Emotion", 166}, {"People & Body", 363}, {"Animals & Nature", 152},
      {"Food & Drink", 133},      {"Travel & Places", 218}, {"Activities", 85},
      {"Objects", 261},           {"Symbols", 223},         {"Flags", 269},
  };
  const auto& groups = Categories();
  ASSERT_EQ(groups.size(), std::size(want));
  const Entry* next = Table().data();
  for (size_t i = 0; i < groups.size(); ++i) {
    SCOPED_TRACE(want[i].first);
    EXPECT_EQ(groups[i].Category, want[i].first);
    ASSERT_EQ(groups[i].Entries.size(), want[i].second);
    for (const Entry* e : groups[i].Entries) {
      // Categories preserves table order and the table is contiguous by category. So walking all
      // groups must visit every table entry by pointer, in sequence.
      EXPECT_EQ(e, next++);  // the table is grouped, so the groups follow it exactly
      EXPECT_EQ(e->Category, want[i].first);
    }
  }
}

TEST(Replace, KnownShortcodesOnly) {
  // Notable cases: "12:30:45" keeps its unknown ":30:". A name of 41 characters is too long. Bytes
  // 0xff and 0xfe are not name characters but pass through. The "s" suffix keeps the embedded NUL
  // in the std::string.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"launch :rocket: :no_such_emoji: :Rocket:", "launch 🚀 :no_such_emoji: :Rocket:"},
      {"::rocket::", ":🚀:"},
      {":zz:rocket:", ":zz:rocket:"},  // the scan goes on after zz's closing colon
      {":+1: and :-1: :100::fire:", "👍 and 👎 💯🔥"},
      {"time 12:30:45", "time 12:30:45"},
      {": rocket : :rocket :", ": rocket : :rocket :"},
      {":" + std::string(41, 'a') + ":", ":" + std::string(41, 'a') + ":"},
      {"::", "::"},
      {":", ":"},
      {"", ""},
      {"a:\xff:rocket:\xfe", "a:\xff🚀\xfe"},
      {"nul\0:tada:"s, "nul\0🎉"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c.in));
    EXPECT_EQ(Replace(c.in), c.want);
  }
}

TEST(Complete, SortedMatchingShortcodes) {
  using Want = std::vector<std::string>;
  EXPECT_EQ(Complete(":thu"), (Want{":thumbsdown:", ":thumbsup:"}));
  // Colons at either end and uppercase are ignored, so a closing colon typed too early still
  // completes.
  EXPECT_EQ(Complete("THU:"), (Want{":thumbsdown:", ":thumbsup:"}));
  EXPECT_EQ(Complete(":rocket:"), (Want{":rocket:"}));
  EXPECT_EQ(Complete("zzzz"), Want{});
  auto all = Complete("");
  ASSERT_EQ(all.size(), 40u);
  // In byte order '+' (0x2B) comes before '-' (0x2D), which comes before '1' (0x31), so these
  // three names come first.
  EXPECT_EQ((Want{all[0], all[1], all[2]}), (Want{":+1:", ":-1:", ":100:"}));
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

// Each entry's first name, for comparing rank order in a readable form.
std::vector<std::string_view> mainNames(const std::vector<const Entry*>& entries) {
  std::vector<std::string_view> out;
  for (const Entry* e : entries) out.push_back(e->Names[0]);
  return out;
}

TEST(Search, RanksExactThenPrefixThenTheRest) {
  auto heart = Search("heart");
  ASSERT_EQ(heart.size(), 35u);
  auto names = mainNames(heart);
  // The first nine are "heart" itself at rank 0, then the names starting with "heart" at rank 1,
  // in table order rather than alphabetical order.
  EXPECT_EQ(std::vector(names.begin(), names.begin() + 9),
            (std::vector<std::string_view>{"heart", "heart_eyes", "heart_eyes_cat", "heartpulse",
                                           "heartbeat", "heart_decoration", "heart_on_fire",
                                           "heart_hands", "hearts"}));
  // The rest contain the word elsewhere in a name, or carry a tag starting with it.
  for (auto it = heart.begin() + 9; it != heart.end(); ++it) EXPECT_FALSE(StartsWith((*it)->Names[0], "heart"));
  // The entry pointers point into one contiguous table, so pointers in ascending order mean table
  // order.
  EXPECT_TRUE(std::is_sorted(heart.begin() + 9, heart.end()));  // table order
  // "cupid" has no name starting with "heart", yet it is found at a lower rank.
  EXPECT_NE(std::find(heart.begin() + 9, heart.end(), named("cupid")), heart.end());

  auto flags = Search(" :FLAGS: ");
  // The entry named "flags" comes first at rank 0. It is followed by the 269 entries of the Flags
  // category, found through the category match.
  ASSERT_EQ(flags.size(), 270u);
  EXPECT_EQ(flags[0]->Names[0], "flags");
  for (auto it = flags.begin() + 1; it != flags.end(); ++it) EXPECT_EQ((*it)->Category, "Flags");

  // An empty query is a prefix of every name, so every entry ranks 1 and keeps table order.
  EXPECT_EQ(Search("").size(), Table().size());
  EXPECT_EQ(Search("").front(), Table().data());
  EXPECT_TRUE(Search("qqqzzz").empty());
}

}  // namespace
}  // namespace quoll::emoji
