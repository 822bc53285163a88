// /emote: the emoji that :name: shortcodes give, by category, all of them, or
// those matching a word.
#include "app/app.h"
#include "app/card.h"
#include "app/commands.h"
#include "app/lists.h"
#include "base/text.h"
#include "emoji/emoji.h"
#include "ui/text.h"

namespace quoll::app {

namespace {

constexpr int cellWidth = 17;      // cells of one emoji and its name in a grid
constexpr size_t searchShown = 60;  // results shown for a word
constexpr size_t categorySample = 14;

std::string padTo(std::string s, int width, int used) {
  if (used < width) s.append(static_cast<size_t>(width - used), ' ');
  return s;
}

// The emoji, two blanks and its main name between colons (dim), cut and
// padded to exactly cellWidth cells.
std::string cell(const App& a, const emoji::Entry& e) {
  std::string lead = std::string(e.Emoji) + "  ";
  std::string plain = ui::Truncate(lead + ":" + std::string(e.Names[0]) + ":", cellWidth);
  int used = CellWidth(plain);
  if (!StartsWith(plain, lead)) return padTo(plain, cellWidth, used);
  return padTo(lead + a.S.Dim(plain.substr(lead.size())), cellWidth, used);
}

void grid(App& a, const std::vector<const emoji::Entry*>& entries) {
  size_t perRow = static_cast<size_t>(std::max((a.Size().first - 9) / 22, 1));
  for (size_t i = 0; i < entries.size(); i += perRow) {
    std::string row(indent);
    for (size_t j = i; j < std::min(i + perRow, entries.size()); ++j) {
      if (j > i) row += ' ';
      row += cell(a, *entries[j]);
    }
    a.Print(row + "\n");
  }
}

void overview(App& a) {
  header(a, "Emoji");
  for (const auto& g : emoji::Categories()) {
    std::string sample;
    for (size_t i = 0; i < std::min(categorySample, g.Entries.size()); ++i) {
      if (i > 0) sample += ' ';
      sample += g.Entries[i]->Emoji;
    }
    a.Printf("{}{}  {}{}\n", indent, a.S.Text(fmt::format("{:<20}", g.Category)), sample,
             a.S.Dim(fmt::format("  {}", g.Entries.size())));
  }
  a.Print("\n");
  a.Info("Write :name: in a post or a message : :rocket: → 🚀 · Tab completes · /emote heart · /emote all");
}

}  // namespace

Status cmdEmote(App& a, const Call& c) {
  std::string word = ToLower(TrimSpace(c.Raw));
  if (word.empty()) {
    overview(a);
    return Ok();
  }
  if (word == "all") {
    for (const auto& g : emoji::Categories()) {
      header(a, g.Category);
      grid(a, g.Entries);
    }
    a.Print("\n");
    return Ok();
  }
  auto found = emoji::Search(word);
  header(a, "Emoji · " + word);
  if (found.empty()) {
    a.Info("No emoji for {}", Quote(word));
    return Ok();
  }
  size_t shown = std::min(found.size(), searchShown);
  grid(a, std::vector<const emoji::Entry*>(found.begin(), found.begin() + static_cast<long>(shown)));
  a.Print("\n");
  if (found.size() > shown) a.Info("{} more : be more precise", found.size() - shown);
  return Ok();
}

}  // namespace quoll::app
