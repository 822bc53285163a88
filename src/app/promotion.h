// Boosts and statistics: promoting one's own posts for a few hours, seeing
// how the posts did over 7, 30 or 90 days, and the CSV files of both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/block.h"

namespace quoll::api {
struct BoostList;
struct Stats;
}  // namespace quoll::api

namespace quoll::app {

class App;

// What /stats was asked: the period (7, 30 or 90 days), and for an export
// the file to write.
struct StatsArgs {
  int64_t Days = 30;
  bool Export = false;
  std::string File;
};
// Reads /stats [days] and /stats export [days] [file] (in any order after
// "export"): numbers set the days and other words the file, the last one
// winning; without "export" other words are ignored.
StatsArgs ParseStatsArgs(const std::vector<std::string>& args);

// The CSV file of the statistics: daily views, the totals, the best posts
// (their text cut to 60 cells as a quoted literal). Lines end with LF.
std::string StatsCSV(const api::Stats& st);

// The boosts listing: the quota line, then four lines per boost.
Block boostsBlock(App& a, const api::BoostList& list);
// The figures, the engagement rate and the chart of daily views.
Block statsBlock(App& a, const api::Stats& st);

}  // namespace quoll::app
