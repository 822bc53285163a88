#include "ui/when.h"

#include <cctype>
#include <string>

#include "base/text.h"

namespace quoll::ui {
namespace {

const char kWhen[] = "when ? --at 18:00, --at \"tomorrow 9:00\", --at \"2026-12-24 18:00\", --at +2h";

class MachineZone : public Zone {
 public:
  std::tm Local(int64_t t) const override {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
#if defined(_WIN32)
    localtime_s(&tm, &tt);
#else
    localtime_r(&tt, &tm);
#endif
    return tm;
  }
  int64_t Unix(const std::tm& local) const override {
    std::tm tm = local;
    tm.tm_isdst = -1;  // the zone decides whether summer time applies
    return static_cast<int64_t>(std::mktime(&tm));
  }
};

// A calendar day, the year in full and the month from 1.
struct Day {
  int year, month, day;
};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

// Reads exactly `n` digits at s[i].
bool digits(std::string_view s, size_t& i, size_t n, int& out) {
  if (i + n > s.size()) return false;
  out = 0;
  for (size_t k = 0; k < n; ++k) {
    char c = s[i + k];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  i += n;
  return true;
}

// An hour of one or two digits, below 24.
bool hour(std::string_view s, size_t& i, int& out) {
  if (!digits(s, i, 1, out)) return false;
  int second = 0;
  if (digits(s, i, 1, second)) out = out * 10 + second;
  return out < 24;
}

bool minutes(std::string_view s, size_t& i, int& out) { return digits(s, i, 2, out) && out < 60; }

bool literal(std::string_view s, size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

// "H:MM" to the end of the text.
bool clock(std::string_view s, size_t i, int& h, int& m) {
  return hour(s, i, h) && literal(s, i, ':') && minutes(s, i, m) && i == s.size();
}

int64_t at(const Zone& zone, Day d, int h, int m, int sec) {
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = sec;
  return zone.Unix(tm);
}

// The day after, by the calendar.
Day next(Day d) {
  if (++d.day > daysIn(d.month, d.year)) {
    d.day = 1;
    if (++d.month > 12) {
      d.month = 1;
      ++d.year;
    }
  }
  return d;
}

// "+<n><unit>" with n above 0 and the unit d, h or m.
bool relative(std::string_view v, int64_t now, const Zone& zone, int64_t& out) {
  if (v.size() < 3 || v[0] != '+') return false;
  char unit = v.back();
  if (unit != 'd' && unit != 'h' && unit != 'm') return false;
  int64_t n = 0;
  for (char c : v.substr(1, v.size() - 2)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    if (n > 1'000'000) return false;  // far beyond any schedule, and no overflow below
  }
  if (n <= 0) return false;
  if (unit == 'h') {
    out = now + n * 3600;
  } else if (unit == 'm') {
    out = now + n * 60;
  } else {
    std::tm tm = zone.Local(now);
    tm.tm_mday += static_cast<int>(n);
    out = zone.Unix(tm);
  }
  return true;
}

// "YYYY-MM-DD H:MM", "YYYY-MM-DDtH:MM" or "DD/MM H:MM" (this year).
bool fullDate(std::string_view v, int year, const Zone& zone, int64_t& out) {
  size_t i = 0;
  Day d{};
  if (digits(v, i, 4, d.year) && literal(v, i, '-')) {
    if (!digits(v, i, 2, d.month) || !literal(v, i, '-') || !digits(v, i, 2, d.day)) return false;
    if (!literal(v, i, ' ') && !literal(v, i, 't')) return false;
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysIn(d.month, d.year)) return false;
  } else {
    i = 0;
    if (!digits(v, i, 2, d.day) || !literal(v, i, '/') || !digits(v, i, 2, d.month) || !literal(v, i, ' '))
      return false;
    // Without a year any day of the month is valid (29/02 included); the
    // calendar then carries it over in a year that lacks it.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysIn(d.month, 2000)) return false;
    d.year = year;
  }
  int h = 0, m = 0;
  if (!clock(v, i, h, m)) return false;
  out = at(zone, d, h, m, 0);
  return true;
}

// "H:MM", "HhMM" or "Hh".
bool clockTime(std::string_view v, int& h, int& m) {
  if (clock(v, 0, h, m)) return true;
  size_t i = 0;
  if (!hour(v, i, h) || !literal(v, i, 'h')) return false;
  m = 0;
  if (i == v.size()) return true;
  return minutes(v, i, m) && i == v.size();
}

}  // namespace

const Zone& LocalZone() {
  static const MachineZone zone;
  return zone;
}

Result<int64_t> parseTime(std::string_view value, int64_t now, const Zone& zone) {
  std::string lowered = ToLower(TrimSpace(value));
  std::string_view v = lowered;
  int64_t out = 0;
  if (relative(v, now, zone, out)) return out;

  std::tm today = zone.Local(now);
  Day base{today.tm_year + 1900, today.tm_mon + 1, today.tm_mday};
  if (StartsWith(v, "tomorrow")) {
    base = next(base);
    v = TrimSpace(v.substr(8));
  }
  if (fullDate(v, today.tm_year + 1900, zone, out)) return out;
  int h = 0, m = 0;
  if (!clockTime(v, h, m)) return Error(kWhen);
  out = at(zone, base, h, m, 0);
  if (out <= now) out = at(zone, next(base), h, m, 0);
  return out;
}

}  // namespace quoll::ui
