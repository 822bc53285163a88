// The pages of the last list shown (list.json), so that /back, /top and /more
// move between them without asking the server again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "base/result.h"

namespace quoll::app {

class App;

// Where a list goes on in a later run: the kind of list ("following",
// "search", "tag", "posts", "replies", "likes"), its argument and the
// server's cursor to the next page. An empty kind: nothing to continue.
struct Continuation {
  std::string Kind = {}, Arg = {};
  std::optional<int64_t> Cursor = {};
};

struct History {
  std::string Title;                         // as printed in the list's header
  std::vector<std::vector<api::Post>> Pages;  // oldest first, at most 20
  int Shown = 0;                             // index of the page on screen
  std::filesystem::path File;                // where save writes; empty: nowhere
  Continuation Next;                         // how `quoll more` fetches the page after the last

  // Writes File whole; failures are ignored.
  void save() const;
  // Appends a fetched page (an empty one is ignored), keeps the last 20, shows
  // the new page and saves.
  void add(std::vector<api::Post> posts);
  // Starts a new list titled `title`: no pages, nothing to continue, saved.
  void Reset(std::string_view title);

  std::string Encode() const;
  static History Decode(std::string_view json);  // lenient: bad input gives an empty history
};

// Reads list.json of the data directory; never fails.
History loadHistory(const std::filesystem::path& dir);

// Shows a stored page again (index clamped), with its header and hints.
Status showPage(App& a, int index);
// The "/back · /top · /more" hints of the page on screen.
void pageHint(App& a);

}  // namespace quoll::app
