// One post being written: the options of a command line taken off its text
// (media files, a GIF, a text file, a time), and the sizes shown while
// uploading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/records.h"
#include "base/result.h"

namespace quoll::app {

struct draft {
  std::string Text;                // the text, options removed
  std::string GIF;                 // a GIF reference (g2) or search words
  std::vector<std::string> Files;  // local media paths, in the order typed
  std::optional<int64_t> ReplyTo;
  std::optional<int64_t> QuoteOf;
  std::optional<api::PollInput> Poll;
  int64_t At = 0;                  // Unix seconds; 0: now
};

// An option of a command line: one of its names at the start of the text or
// after white space, then white space, then its value: between double quotes,
// between single quotes, or a run of characters other than white space.
struct Option {
  std::vector<std::string_view> Names;
  bool Quoted = true;  // false: the value is always a run of non-blank characters
};
// "-m", "--media" or "-i"; "--at"; "--gif"; "--file".
const Option& mediaOption();
const Option& timeOption();
const Option& gifOption();
const Option& fileOption();
// "--hours" of /poll, whose value is never quoted.
const Option& hoursOption();

// Removes every use of the option (with the white space before it); gives the
// trimmed rest and the value of the last use (empty without one).
std::pair<std::string, std::string> flag(const Option& option, std::string_view text);

// Every "\n" typed as two characters made a line feed.
std::string lineFeeds(std::string_view text);

// Removes every media option, keeping their values in order; then "\n" typed
// as two characters becomes a line feed.
std::pair<std::string, std::vector<std::string>> extractMedia(std::string_view text);

// The draft of a command's argument text; `now` is the time against which
// "--at" is read (in the machine's zone).
Result<draft> parseDraft(std::string_view raw, int64_t now);

// "512 B", "12 KB", "3.4 MB".
std::string size(int64_t n);
inline std::string humanSize(int64_t n) { return size(n); }

// Double and single quote characters trimmed from both ends of a path.
std::string unquote(std::string_view path);

}  // namespace quoll::app
