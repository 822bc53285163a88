// Views by day, boosts and statistics, as the rest of the store uses them
// (inside the store only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/view.h"

namespace quoll::server::store {

inline constexpr int64_t kDay = 24 * 3600;
inline constexpr int64_t kHour = 3600;

// The UTC day of a time (days since 1970-01-01), and its "YYYY-MM-DD" text.
int64_t DayOf(int64_t t);
std::string DayText(int64_t day);

// Counts a reader's view of a post: once per reader, post and day, and never
// the author's own.
void CountView(Conn& c, int64_t reader, int64_t post, int64_t author, int64_t now);

// The BoostQuota record of a user: the allowance left this month, the bought
// boosts, their price and the length of a boost.
std::string QuotaRecord(Conn& c, int64_t user, int64_t now);

// A running boost picked for one page of a viewer's For You feed.
struct Placement {
  int64_t boost = 0;
  int64_t post = 0;
};

// The running boost to show a logged-in viewer: never of the viewer's own
// posts, nor of a post the viewer hid or by an author the viewer asked to see
// less of, nor of a post already on the list's earlier pages (`exclude`).
// The boost with the fewest impressions goes first, so boosts take turns.
std::optional<Placement> PickBoost(Conn& c, int64_t viewer, int64_t now, const std::vector<int64_t>& exclude);

// The posts of a For You page (ids ranked, at most `size`) with the boosted
// post in its slot, labelled "Boosted", once even when it ranked on its own.
std::string BoostedPage(View& v, std::vector<int64_t> ids, const Placement& placed, size_t size);

// One impression of a boost, in the hour of `now`.
void CountImpression(Conn& c, int64_t boost, int64_t now);

}  // namespace quoll::server::store
