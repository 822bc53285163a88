// The pages of the last list shown (list.json), so that /back, /top and /more
// move between them without asking the server again, and the pager that stops
// at each full screen.
#pragma once

#include <string>
#include <vector>

#include "api/records.h"
#include "app/app.h"

namespace quoll::app {

struct History {
  std::string Title;                         // as printed in the list's header
  std::vector<std::vector<api::Post>> Pages;  // oldest first, at most 20
  int Shown = 0;                             // index of the page on screen

  // Writes list.json whole in the data directory; failures are ignored.
  void save() const;
  // Appends a fetched page (an empty one is ignored), keeps the last 20, shows
  // the new page and saves.
  void add(std::vector<api::Post> posts);

  std::string Encode() const;
  static History Decode(std::string_view json);  // lenient: bad input gives an empty history
};

// Reads list.json; never fails.
History loadHistory();

// Shows a stored page again (index clamped), with its header and hints.
Status showPage(App& a, int index);
// The "/back · /top · /more" hints of the page on screen.
void pageHint(App& a);

// What the pager says about the next block of lines.
enum class Go { On, Stop, Back };

// Resets the pager for a new command or page.
void startPage(App& a);
// True when the pager may stop: scroll is not "auto" and the terminal is interactive.
bool paging(const App& a);
// Asked before a block of `lines` lines is printed.
Go pause(App& a, int lines);
// The screen is full: asks for a key (more, back or stop).
Go waitKey(App& a);

// The estimated height of a card printed by printPost with the same flags.
int postHeight(const App& a, const api::Post& p, bool focus, bool nested, bool pinned, bool last);
// The lines of a card's media block.
int mediaHeight(const App& a, const std::vector<api::Media>& media);

}  // namespace quoll::app
