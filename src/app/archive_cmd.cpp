// /archive: the sealed copies of the media the user published, listed and
// exported back to plain files.
#include <fmt/format.h>

#include "app/app.h"
#include "app/commands.h"
#include "app/draft.h"
#include "app/lists.h"
#include "archive/archive.h"
#include "base/text.h"
#include "ui/text.h"
#include "ui/when.h"

namespace quoll::app {
namespace {

// "Dec 24 18:05" in the local zone, with English names whatever the locale.
std::string stamp(int64_t t) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm = ui::LocalZone().Local(t);
  return fmt::format("{} {} {:02d}:{:02d}", months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min);
}

Status exportArchive(App& a, const std::string& typed) {
  std::string folder = typed.empty() ? "quoll-archive" : typed;
  archive::Exported done = archive::Export(a.ctx().Dir, a.session.Config.Host(), folder);
  if (done.Err) return done.Err;
  std::string count = done.Count == 1 ? "1 file" : ui::Count(done.Count) + " files";
  a.Done("{} written to {}", count, SanitizeLine(folder));
  return Ok();
}

}  // namespace

Status cmdArchive(App& a, const Call& c) {
  if (ToLower(c.Arg(0)) == "export") return exportArchive(a, c.Arg(1));
  const ui::Style& s = a.S;
  std::vector<archive::Entry> entries = archive::List(a.ctx().Dir, a.session.Config.Host());
  header(a, "Archive");
  if (entries.empty())
    a.Info("Nothing yet : the media you post are kept here, encrypted, even once they leave the server.");
  const std::string margin(9, ' ');
  for (const archive::Entry& e : entries) {
    std::string text = e.Text.empty() ? "(no text)" : SanitizeLine(e.Text);
    a.Print(margin + s.Text(ui::Truncate(text, a.textWidth() - 12)) + s.Dim(fmt::format("  #{}", e.Post)) + "\n");
    std::string names;
    int64_t total = 0;
    for (const archive::File& f : e.Files) {
      names += (names.empty() ? "" : ", ") + SanitizeLine(f.Name);
      total += f.Size;
    }
    a.Print(margin + s.Dim(s.Icon(ui::Icon::image) + "  " + names + " · " + humanSize(total) + " · " + stamp(e.Created)) +
            "\n\n");
  }
  a.Info("/archive export <folder> to get the files back");
  return Ok();
}

}  // namespace quoll::app
