// Publishing: the multi-line composer, uploads with their progress lines,
// the pipeline that signs and sends a post, and what is shown afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/draft.h"
#include "base/result.h"

namespace quoll::api {
struct Created;
}

namespace quoll::app {

class App;
struct Call;

// The raw argument text after its first word (a post named, a subcommand),
// trimmed.
std::string afterFirst(const Call& c);

// Reads lines under the prompt until an empty line: (the text, true), or
// ("", false) when cancelled or when input or output is not a terminal.
std::pair<std::string, bool> compose(App& a, std::string_view prompt);

// Uploads the files in order, each with a progress line that is erased and
// followed by its Done line; gives their media ids.
Result<std::vector<int64_t>> upload(App& a, const std::vector<std::string>& paths);

// The SHA-256 of a file's content in lower-case hexadecimal.
Result<std::string> fileHash(const std::filesystem::path& path);

// Uploads the media, signs the post with this device's key and sends it;
// the attachments are emptied once the server accepts the post, and the
// local media are archived.
Result<api::Created> publish(App& a, draft& d);

// "Thu Dec 24 18:00" in the local zone.
std::string weekdayTime(int64_t t);

// "Posted …" and the new card, or the time a scheduled post waits for.
void published(App& a, const api::Created& c, std::string_view verb);

}  // namespace quoll::app
