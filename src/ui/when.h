// The time of an "--at" option: "+2h", "18:00", "tomorrow 9:00",
// "2026-12-24 18:00", "24/12 18:00", read in a local time zone.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

#include "base/result.h"

namespace quoll::ui {

// A time zone: Unix seconds to local calendar time and back.
class Zone {
 public:
  virtual ~Zone() = default;
  virtual std::tm Local(int64_t t) const = 0;
  // Local calendar fields (out-of-range fields carried over, as mktime does;
  // a time skipped by a clock change lands after the change) to Unix seconds.
  virtual int64_t Unix(const std::tm& local) const = 0;
};

// The machine's time zone.
const Zone& LocalZone();

// The point in time that an "--at" value names, in Unix seconds, against the
// current time `now` in `zone`. A clock time not later than now means the next
// day. Anything else is one error that shows the accepted forms.
Result<int64_t> parseTime(std::string_view value, int64_t now, const Zone& zone);

}  // namespace quoll::ui
