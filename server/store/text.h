// Rules for the text users send: the cleaning that the client applies before
// signing a post, the hashtags and mentions that the client highlights, and
// the shape of user names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quoll::server::store {

// Removes control characters (keeping tab and line feed), carriage returns and
// bidirectional embedding/override/isolate controls, folds runs of three or
// more line feeds into two and trims blanks and line feeds at both ends. The
// stored text of a post is cleaned this way so that signatures, made over the
// cleaned text, verify against what the server returns.
std::string CleanText(std::string_view text);

struct Extracted {
  std::vector<std::string> tags;      // without "#", first 50 characters, each once
  std::vector<std::string> mentions;  // without "@", lower case, each once
};

// The hashtags and mentions of a post, found line by line exactly where the
// client highlights them (links first, then hashtags, then mentions).
Extracted Extract(std::string_view text);

// The key under which a hashtag is indexed: its Unicode lower case.
std::string TagKey(std::string_view tag);

// 3 to 20 characters of a-z, 0-9 and "_".
bool ValidUsername(std::string_view name);

// Number of code points of valid UTF-8 text.
size_t Runes(std::string_view text);

}  // namespace quoll::server::store
