// The compact lines of /notifs and /trends.
#pragma once

#include <vector>

#include "app/block.h"

namespace quoll::api {
struct Notification;
struct Trend;
}  // namespace quoll::api

namespace quoll::app {

class App;

// One notification: the unread dot, the kind's mark, who did it and when,
// and, under it, the start of the post it is about with that post's number.
Block notificationBlock(App& a, const api::Notification& n);
// The numbered trending tags with their counts, and the hint to read one.
void printTrends(App& a, const std::vector<api::Trend>& trends);

}  // namespace quoll::app
