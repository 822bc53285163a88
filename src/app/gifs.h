// GIFs and downloads: /gif with its grid, the --gif resolver of publishing,
// the list of the last search kept in gifs.json, and /download.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quoll::api {
struct GIF;
struct Media;
}  // namespace quoll::api

namespace quoll::app {

class App;

// The picture grid of a GIF list, numbered g1, g2, ...
void gifGrid(App& a, const std::vector<api::GIF>& gifs);
// Resolves a --gif value (g2 of the last list, a provider id of seven or
// more digits, or words to search) and has the server import that GIF.
Result<api::Media> gif(App& a, std::string_view value);

// A file name from the server made safe to join to a folder: no path
// separator, no "..", no control character. An error when nothing safe
// remains.
Result<std::string> safeName(std::string_view name);

}  // namespace quoll::app
