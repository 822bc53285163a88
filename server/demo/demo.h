// A small demo network for an empty data directory: people with generated
// avatars and banners, a few days of posts (hashtags, mentions, threads,
// quotes, reposts, polls, pictures), likes and follows.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

#include "base/result.h"
#include "store/store.h"

namespace quoll::server::demo {

// The password of every demo account.
inline constexpr const char* kPassword = "quoll-demo";

// Fills the store through its own operations, with the clock moved back so
// that the network has a past. Answers a one-line summary.
Result<std::string> Build(store::Store& store);

// The moving pictures, added after Build while the server already answers
// (ffmpeg takes a while): video and GIF posts, a video avatar, the GIF
// catalogue and, last, the demonstration video. `work` holds files being
// made when no cache directory can be used. Answers a one-line summary.
Result<std::string> Media(store::Store& store, const std::filesystem::path& work, std::stop_token stop);

}  // namespace quoll::server::demo
