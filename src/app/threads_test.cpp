#include "app/threads.h"

#include <gtest/gtest.h>

#include "app/draft.h"

namespace quoll::app {
namespace {

using Pieces = std::vector<std::string>;

TEST(Threads, SplitAtLinesOfThreeOrMoreDashes) {
  struct Case {
    const char* text;
    Pieces pieces;
  } cases[] = {
      {"one\n---\ntwo\n  ----------  \nthree", {"one", "two", "three"}},
      {"one\n--\ntwo", {"one\n--\ntwo"}},  // two dashes do not cut
      {"a --- b\n---", {"a --- b"}},       // dashes inside a line do not cut
      {"---\n\n---\nonly\n\n---\n", {"only"}},
      {"  first\n\nstill first  \n\t---\r\nsecond\n", {"first\n\nstill first", "second"}},
      {"", {}},
      {"---", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(splitThread(c.text), c.pieces);
  }
}

TEST(Threads, PollHoursAreAWholeNumberOr24) {
  struct Case {
    const char* option;
    int64_t hours;
  } cases[] = {{"48", 48}, {"soon", 24}, {"2h", 24}, {"", 24}, {"-5", -5}, {"99999999999999999999", 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(pollHours(c.option), c.hours);
  }
  // The value of --hours is never quoted: a quote is part of it.
  auto [rest, value] = flag(hoursOption(), "\"q ?\" a b --hours \"48\"");
  EXPECT_EQ(rest, "\"q ?\" a b");
  EXPECT_EQ(value, "\"48\"");
}

}  // namespace
}  // namespace quoll::app
