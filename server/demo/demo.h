// A small demo network for an empty data directory: people with generated
// avatars and banners, a few days of posts (hashtags, mentions, threads,
// quotes, reposts, polls, pictures), likes and follows.
#pragma once

#include <string>

#include "base/result.h"
#include "store/store.h"

namespace quoll::server::demo {

// The password of every demo account.
inline constexpr const char* kPassword = "quoll-demo";

// Fills the store through its own operations, with the clock moved back so
// that the network has a past. Answers a one-line summary.
Result<std::string> Build(store::Store& store);

}  // namespace quoll::server::demo
