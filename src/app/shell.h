// The interactive shell's pieces that tests look at: the prompt, the unread
// summary and the completer of the command line.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"

namespace quoll::app {

std::string banner(const App& a);
std::string prompt(const App& a);
// " · 3 new notifications (/notifs) · 2 unread messages (/inbox)", or empty.
std::string unreadSummary(const App& a);
// Candidates for the word before the cursor, sorted, and where that word starts.
std::pair<std::vector<std::string>, int> completer(const App& a, const std::u32string& line, int cursor);
// Entries of the partial path's directory whose names start with its last part
// (any case); directories end with the path separator.
std::vector<std::string> completeFile(std::string_view partial);

// True when version text a is newer than version text b (major.minor.patch).
bool newer(std::string_view a, std::string_view b);

}  // namespace quoll::app
