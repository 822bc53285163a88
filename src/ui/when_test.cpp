/*
 * Tests parseTime in the machine zone, which the fixture fixes through the TZ variable, by tables
 * of cases: an input, the current time, and the wanted Unix seconds or 0 for the single error
 * text. Expected times come from local(), which converts calendar fields with timegm and subtracts
 * a known offset, so they do not pass through the code under test. The groups cover relative
 * offsets, clock times that roll over to the next day, full dates, and days across a summer-time
 * change, where +1d follows the calendar rather than adding 24 hours.
 */
#include "ui/when.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/testing.h"

namespace quoll::ui {
namespace {

// The tests run in Central European time with its summer time (changes on
// the last Sundays of March and October), written as a rule so that no zone
// database is needed.
class ParseTime : public ::testing::Test {
 protected:
  // LocalZone converts with localtime_r and mktime, which follow TZ, so setting it here makes
  // every offset in the expected values below hold on any machine.
  quoll::testing::ScopedEnv zone{"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"};
};

// Unix seconds of a local time whose offset from UTC is known.
int64_t local(int y, int mo, int d, int h, int mi, int s, int offset) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm reads the fields as UTC; subtracting the offset in hours gives the instant, e.g. 18:00
  // with offset 2 is 16:00 UTC.
  return static_cast<int64_t>(timegm(&tm)) - offset * 3600;
}

// Must equal kWhen in when.cpp, since every input that fails to parse returns that one text.
const char kError[] = "when ? --at 18:00, --at \"tomorrow 9:00\", --at \"2026-12-24 18:00\", --at +2h";

struct Case {
  const char* value;
  int64_t now;
  int64_t want;  // 0: the error
};

void check(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->value);
    auto got = parseTime(c->value, c->now, LocalZone());
    // A want of 0 selects the error branch; no valid case expects the epoch itself.
    if (c->want == 0) {
      // If parsing wrongly succeeds, the streamed value shows which time it produced.
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error().text, kError);
    } else {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(*got, c->want);
    }
  }
}

TEST_F(ParseTime, RelativeTimesKeepTheSeconds) {
  const int64_t now = local(2026, 6, 10, 10, 15, 30, 2);
  const Case cases[] = {
      {"+2h", now, local(2026, 6, 10, 12, 15, 30, 2)},
      {" +2H ", now, local(2026, 6, 10, 12, 15, 30, 2)},
      {"+90m", now, local(2026, 6, 10, 11, 45, 30, 2)},
      {"+1d", now, local(2026, 6, 11, 10, 15, 30, 2)},
      {"+0h", now, 0},
      {"+2", now, 0},
      {"+2x", now, 0},
      {"+", now, 0},
      {"+-2h", now, 0},
      {"+99999999999999999999d", now, 0},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(ParseTime, ClockTimesTodayOrTomorrow) {
  const int64_t before = local(2026, 6, 10, 17, 59, 0, 2);
  const int64_t six = local(2026, 6, 10, 18, 0, 0, 2);
  const Case cases[] = {
      {"18:00", before, six},
      {"18:00", six, local(2026, 6, 11, 18, 0, 0, 2)},  // equal to now counts as past
      {"18h30", before, local(2026, 6, 10, 18, 30, 0, 2)},
      {"18h", before, six},
      {"9:05", before, local(2026, 6, 11, 9, 5, 0, 2)},
      {"09h05", before, local(2026, 6, 11, 9, 5, 0, 2)},
      {"tomorrow 9:00", before, local(2026, 6, 11, 9, 0, 0, 2)},
      {"Tomorrow9:00", before, local(2026, 6, 11, 9, 0, 0, 2)},
      {"tomorrow 18:00", before, local(2026, 6, 11, 18, 0, 0, 2)},
      {"tomorrow", before, 0},
      {"18", before, 0},
      {"9:5", before, 0},
      {"24:00", before, 0},
      {"18:60", before, 0},
      {"18h5", before, 0},
      {"18:00 pm", before, 0},
      {"", before, 0},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(ParseTime, FullDates) {
  const int64_t now = local(2026, 6, 10, 10, 0, 0, 2);
  // December is outside summer time, so its offset is 1 while the June now uses 2.
  const int64_t christmasEve = local(2026, 12, 24, 18, 0, 0, 1);
  const Case cases[] = {
      {"2026-12-24 18:00", now, christmasEve},
      {"2026-12-24T18:00", now, christmasEve},
      {"2026-12-24t18:00", now, christmasEve},
      {"tomorrow 2026-12-24 18:00", now, christmasEve},
      {"24/12 18:00", now, christmasEve},
      {"24/12 18:00", local(2026, 12, 25, 9, 0, 0, 1), christmasEve},  // stays in the past
      {"29/02 10:00", now, local(2026, 3, 1, 10, 0, 0, 1)},
      {"30/02 10:00", now, 0},
      {"2027-02-29 10:00", now, 0},
      {"2026-12-4 18:00", now, 0},
      {"2026-13-01 18:00", now, 0},
      {"24/12", now, 0},
      {"4/12 18:00", now, 0},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(ParseTime, DaysFollowTheCalendarAcrossClockChanges) {
  // Summer time starts on 29 March 2026 at 02:00: that day has 23 hours.
  const int64_t spring = local(2026, 3, 28, 10, 15, 30, 1);
  // It ends on 25 October 2026 at 03:00: that day has 25 hours.
  const int64_t autumn = local(2026, 10, 24, 10, 15, 30, 2);
  // +1d goes through Local and Unix, so on 28 March it keeps the clock time and lands 23 hours
  // later; +24h adds plain seconds and so shows an hour later on the clock.
  const Case cases[] = {
      {"+1d", spring, spring + 23 * 3600},
      {"+24h", spring, spring + 24 * 3600},
      {"9:00", spring, local(2026, 3, 29, 9, 0, 0, 2)},
      {"tomorrow 12:00", spring, local(2026, 3, 29, 12, 0, 0, 2)},
      {"+1d", autumn, autumn + 25 * 3600},
      {"tomorrow 9:00", autumn, local(2026, 10, 25, 9, 0, 0, 1)},
  };
  check(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace quoll::ui
