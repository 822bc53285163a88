// The interactive shell: banner, greeting, the prompt loop, and the pieces
// that tests look at: the prompt, the unread summary and the completer.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"

namespace quoll::app {

// Runs the shell until /quit or the end of input; an error is fatal.
Status runShell(App& a);

std::string banner(const App& a);
std::string prompt(const App& a);
// " · 3 new notifications (/notifs) · 2 unread messages (/inbox)", or empty.
std::string unreadSummary(const App& a);
// Candidates for the word before the cursor, sorted, and where that word starts.
std::pair<std::vector<std::string>, int> completer(const App& a, const std::u32string& line, int cursor);
// Entries of the partial path's directory whose names start with its last part
// (any case); directories end with the path separator.
std::vector<std::string> completeFile(std::string_view partial);

}  // namespace quoll::app
