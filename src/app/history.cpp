// The pages of the last list, kept in list.json, and moving between them.
#include "app/history.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands.h"
#include "app/lists.h"
#include "base/files.h"

namespace quoll::app {


namespace {
// Shared by add and Decode, so a file holding more pages is cut to its newest 20 when read.
constexpr size_t maxPages = 20;
}

std::string History::Encode() const {
  api::json pages = api::json::array();
  for (const auto& page : Pages) pages.push_back(page);
  // Posts are stored through api::json's conversion, the same one Decode reads back with
  // api::Decode.
  api::json j = {{"title", Title}, {"pages", std::move(pages)}, {"shown", Shown}};
  // The continuation is written only when there is one, and its cursor only when set.
  if (!Next.Kind.empty()) {
    api::json next = {{"kind", Next.Kind}, {"arg", Next.Arg}};
    if (Next.Cursor) next["cursor"] = *Next.Cursor;
    j["next"] = std::move(next);
  }
  // The replace handler writes invalid UTF-8 as replacement characters instead of throwing.
  return j.dump(-1, ' ', false, api::json::error_handler_t::replace);
}

History History::Decode(std::string_view text) {
  History h;
  // Parsing without exceptions: bad text gives a value that is not an object, hence an empty
  // history.
  api::json j = api::json::parse(text, nullptr, false);
  if (!j.is_object()) return h;
  if (auto it = j.find("title"); it != j.end() && it->is_string()) h.Title = it->get<std::string>();
  if (auto it = j.find("pages"); it != j.end() && it->is_array()) {
    for (const auto& page : *it) {
      std::vector<api::Post> posts;
      // A page that fails to decode or is empty is dropped, so every kept page has at least one
      // post.
      if (api::Decode(page, posts) && !posts.empty()) h.Pages.push_back(std::move(posts));
    }
  }
  if (h.Pages.size() > maxPages) h.Pages.erase(h.Pages.begin(), h.Pages.end() - maxPages);
  if (auto it = j.find("shown"); it != j.end() && it->is_number_integer()) {
    int64_t shown = it->get<int64_t>();
    // Clamped to the pages kept after trimming: one page and "shown":7 give 0; with no pages the
    // upper bound is max(0, -1) = 0.
    h.Shown = static_cast<int>(std::clamp<int64_t>(shown, 0, std::max<int64_t>(0, std::ssize(h.Pages) - 1)));
  }
  if (auto it = j.find("next"); it != j.end() && it->is_object()) {
    auto kind = it->find("kind"), arg = it->find("arg"), cursor = it->find("cursor");
    // The continuation is taken only when both kind and arg are strings; the cursor is optional.
    if (kind != it->end() && kind->is_string() && arg != it->end() && arg->is_string()) {
      h.Next.Kind = kind->get<std::string>();
      h.Next.Arg = arg->get<std::string>();
      if (cursor != it->end() && cursor->is_number_integer()) h.Next.Cursor = cursor->get<int64_t>();
    }
  }
  return h;
}

void History::save() const {
  // The whole file is rewritten on each call; with no File nothing is written.
  if (!File.empty()) (void)WriteFileAtomic(File, Encode());
}

void History::Reset(std::string_view title) {
  Pages.clear();
  Shown = 0;
  Title = std::string(title);
  Next = {};
  save();
}

void History::add(std::vector<api::Post> posts) {
  if (posts.empty()) return;
  Pages.push_back(std::move(posts));
  // The 21st page pushes out the oldest; the new page becomes the one shown.
  if (Pages.size() > maxPages) Pages.erase(Pages.begin(), Pages.end() - maxPages);
  Shown = static_cast<int>(Pages.size()) - 1;
  save();
}

History loadHistory(const std::filesystem::path& dir) { return LoadState<History>(dir / "list.json"); }

Status showPage(App& a, int index) {
  History& h = a.lists.history;
  if (h.Pages.empty()) return Error("no list to go back to : /feed first");
  int pages = static_cast<int>(h.Pages.size());
  // Clamping makes /back on the first page stay there (-1 becomes 0); Shown is saved before
  // printing so a later run returns to this page.
  h.Shown = std::clamp(index, 0, pages - 1);
  h.save();
  // The screen is cleared only when the session is interactive.
  if (a.Interactive()) a.Print("\x1b[2J\x1b[H");
  std::string title = h.Title;
  // "page n / m" appears only when there are at least two pages.
  if (pages > 1) title += fmt::format(" · page {} / {}", h.Shown + 1, pages);
  header(a, title);
  startPage(a);
  renderPosts(a, h.Pages[h.Shown], false);
  pageHint(a);
  return Ok();
}

void pageHint(App& a) {
  const History& h = a.lists.history;
  std::vector<std::string> hints;
  if (h.Shown > 0) {
    hints.push_back("/back the page before");
    hints.push_back("/top the first one");
  }
  // The next page is offered when a stored one follows or when lists.more is set.
  if (h.Shown + 1 < static_cast<int>(h.Pages.size()) || a.lists.more) hints.push_back("/more the next one");
  if (hints.empty()) return;
  a.Info("{}", commandHint(a, fmt::format("{}", fmt::join(hints, " · "))));
}

Status cmdTop(App& a, const Call&) { return showPage(a, 0); }

// Shown - 1 may be -1 on the first page; showPage clamps it.
Status cmdBack(App& a, const Call&) { return showPage(a, a.lists.history.Shown - 1); }

}  // namespace quoll::app
