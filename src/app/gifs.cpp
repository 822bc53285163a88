// /gif, its grid and gifs.json; the --gif resolver; /download.
#include "app/gifs.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/client.h"
#include "app/app.h"
#include "app/card.h"
#include "app/commands.h"
#include "app/draft.h"
#include "app/lists.h"
#include "base/files.h"
#include "base/text.h"
#include "media/cache.h"
#include "render/render.h"
#include "term/term.h"
#include "ui/text.h"

namespace quoll::app {
namespace {

namespace fs = std::filesystem;

// The last GIF list of the run, by data directory.
std::vector<api::GIF>& lastList(const App& a) {
  // Static, so the list outlives a single command for the whole process; keyed by data directory
  // so apps on different folders keep separate lists. Elements of a std::map stay in place when
  // others are added, so the returned reference remains usable.
  static std::map<fs::path, std::vector<api::GIF>> lists;
  return lists[a.ctx().Dir];
}

fs::path gifsFile(const App& a) { return a.ctx().Dir / "gifs.json"; }

// Writes every field so that loadList can rebuild the list in a later run; the file is private
// (0600) and a failed write is ignored, leaving the next run without a list.
void saveList(const App& a, const std::vector<api::GIF>& gifs) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& g : gifs)
    out.push_back({{"id", g.ID}, {"title", g.Title}, {"preview", g.Preview}, {"gif", g.GIF}, {"mp4", g.MP4},
                   {"width", g.Width}, {"height", g.Height}});
  (void)WriteFileAtomic(gifsFile(a), out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), 0600);
}

// gifs.json read leniently: entries or fields of the wrong type are passed
// over; an unreadable file is an empty list.
std::vector<api::GIF> loadList(const App& a) {
  std::vector<api::GIF> out;
  auto text = ReadFile(gifsFile(a));
  // A missing file, text that is not JSON or JSON that is not an array all give an empty list.
  if (!text) return out;
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_array()) return out;
  auto str = [](const nlohmann::json& o, const char* k) {
    return o.contains(k) && o[k].is_string() ? o[k].get<std::string>() : std::string();
  };
  auto num = [](const nlohmann::json& o, const char* k) {
    // Only integer numbers are taken; a width such as 320.5 becomes 0.
    return o.contains(k) && o[k].is_number_integer() ? o[k].get<int64_t>() : int64_t{0};
  };
  for (const auto& o : j) {
    if (!o.is_object()) continue;
    api::GIF g;
    g.ID = str(o, "id");
    g.Title = str(o, "title");
    g.Preview = str(o, "preview");
    g.GIF = str(o, "gif");
    g.MP4 = str(o, "mp4");
    g.Width = num(o, "width");
    g.Height = num(o, "height");
    out.push_back(std::move(g));
  }
  return out;
}

const std::vector<api::GIF>& currentList(const App& a) {
  auto& list = lastList(a);
  // The file is read only while the in-memory list is empty, so a run's first g<k> uses the list
  // saved by an earlier run.
  if (list.empty()) list = loadList(a);
  return list;
}

// g<k> as a number k; none when the text is not that.
std::optional<int64_t> gNumber(std::string_view text) {
  std::string t = ToLower(text);
  // Accepts "g" and 1 to 11 digits in any case, e.g. "G12" gives 12, while "g" or "g1x" give
  // nothing; 11 digits always fit in int64_t, so stoll cannot overflow. "g0" passes here and is
  // refused by listed.
  if (t.size() < 2 || t.size() > 12 || t[0] != 'g') return std::nullopt;
  if (t.find_first_not_of("0123456789", 1) != std::string::npos) return std::nullopt;
  return std::stoll(t.substr(1));
}

Result<const api::GIF*> listed(const App& a, int64_t k) {
  const auto& list = currentList(a);
  // k counts from 1: g1 is element 0. The pointer refers into the stored list and stays valid
  // until the next /gif replaces it.
  if (k < 1 || k > static_cast<int64_t>(list.size()))
    return Error(fmt::format("no GIF g{} : /gif <search> first", k));
  return &list[static_cast<size_t>(k - 1)];
}

std::string pad(std::string_view s, int width) {
  // Pads by display width, not bytes; text already wider than `width` is returned unchanged.
  int w = term::Width(s);
  return std::string(s) + std::string(static_cast<size_t>(std::max(0, width - w)), ' ');
}

}  // namespace

Result<std::string> safeName(std::string_view name) {
  std::string out;
  for (unsigned char ch : name) {
    // Separators, control characters, DEL and ':' each become '_'; other bytes, including UTF-8,
    // pass through.
    if (ch == '/' || ch == '\\' || ch < 0x20 || ch == 0x7f || ch == ':')
      out += '_';
    else
      out += static_cast<char>(ch);
  }
  // No ".." may stay: it could name the parent even inside one name on some systems.
  for (size_t at; (at = out.find("..")) != std::string::npos;) out.replace(at, 2, "_");
  // The quoted name in the error is cut to its first 60 bytes.
  if (out.empty() || out == "." || out.size() > 200)
    return Error("the server gave a file name that cannot be used : " + Quote(name.substr(0, 60)));
  return out;
}

void gifGrid(App& a, const std::vector<api::GIF>& gifs) {
  const size_t n = std::min<size_t>(gifs.size(), 12);
  std::vector<std::optional<render::Image>> pictures(n);
  {
    const media::Cache cache(media::cacheDir(a.ctx().Dir));
    const api::Client& client = *a.session.API;
    std::vector<std::jthread> tasks;
    for (size_t i = 0; i < n; ++i)
      tasks.emplace_back([&, i] {
        auto picture = cache.Image(client, gifs[i].Preview);
        if (picture) pictures[i] = std::move(*picture);
      });
  }
  auto renderer = render::New(a.Mode(), {a.Caps.TrueColor, a.Caps.CellW, a.Caps.CellH});
  const ui::Style& s = a.S;
  // With a graphics protocol each GIF gets its own 22×8 picture and a caption below; an entry
  // whose picture failed shows only its caption.
  if (renderer->Graphics()) {
    for (size_t i = 0; i < n; ++i) {
      if (pictures[i]) {
        render::Frame f = renderer->Render(*pictures[i], 22, 8);
        if (!f.Blob.empty()) {
          a.Print(std::string(indent) + f.Blob + "\n");
        } else {
          for (const auto& line : f.Lines) a.Print(std::string(indent) + line + "\n");
        }
      }
      a.Print(std::string(indent) + s.Accent(fmt::format("g{}", i + 1)) + "  " +
              s.Muted(ui::Truncate(SanitizeLine(gifs[i].Title), a.textWidth() - 6)) + "\n\n");
    }
    return;
  }
  // Each cell is 22 columns plus 3 blanks, after nine of indent: on 80 columns (80 - 9) / 25 gives
  // 2 per row, and never fewer than 1.
  const int per_row = std::max(1, (a.Size().first - 9) / 25);
  for (size_t row = 0; row < n; row += static_cast<size_t>(per_row)) {
    const size_t end = std::min(n, row + static_cast<size_t>(per_row));
    std::vector<render::Frame> frames;
    size_t height = 0;
    for (size_t i = row; i < end; ++i) {
      // A missing picture is an empty frame, filled with blanks below so that the columns stay
      // aligned; the row is as tall as its tallest frame.
      frames.push_back(pictures[i] ? renderer->Render(*pictures[i], 22, 7) : render::Frame{});
      height = std::max(height, frames.back().Lines.size());
    }
    for (size_t line = 0; line < height; ++line) {
      std::string out;
      for (size_t k = 0; k < frames.size(); ++k) {
        if (k) out += "   ";
        const auto& lines = frames[k].Lines;
        out += line < lines.size() ? pad(lines[line], 22) : std::string(22, ' ');
      }
      a.Print(std::string(indent) + out + "\n");
    }
    std::string caption;
    for (size_t i = row; i < end; ++i) {
      if (i > row) caption += "   ";
      const std::string label = fmt::format("g{} ", i + 1);
      // The label is ASCII, so its byte size is its width: "g10 " leaves 18 columns for the title.
      const int room = 22 - static_cast<int>(label.size());
      caption += s.Accent(label) + s.Dim(pad(ui::Truncate(SanitizeLine(gifs[i].Title), room), room));
    }
    a.Print(std::string(indent) + caption + "\n\n");
  }
}

Status cmdGIF(App& a, const Call& c) {
  const std::string words(TrimSpace(c.Raw));
  // At most 12 results; empty words give the trending list, as the header says. The result is
  // stored in memory and in the file before printing, even when empty, so g numbers always refer
  // to this search.
  auto gifs = a.session.API->GIFs(words, 12);
  if (!gifs) return gifs.error();
  lastList(a) = *gifs;
  saveList(a, *gifs);
  header(a, words.empty() ? "Trending GIFs" : "GIFs · " + words);
  if (gifs->empty()) {
    a.Info("No GIF found.");
    return Ok();
  }
  // With pictures off, a text list with the number left-aligned in three columns.
  if (a.Mode() == "off") {
    for (size_t k = 0; k < gifs->size(); ++k)
      a.Print(std::string(indent) + a.S.Accent(fmt::format("g{:<3}", k + 1)) +
              a.S.Text(ui::Truncate(SanitizeLine((*gifs)[k].Title), a.textWidth() - 6)) + "\n");
  } else {
    gifGrid(a, *gifs);
  }
  a.Print("\n");
  a.Info("/post your text --gif g1 · GIFs by KLIPY");
  return Ok();
}

Result<api::Media> gif(App& a, std::string_view value) {
  std::string_view v = TrimSpace(value);
  while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
  if (v.empty()) return Error("which GIF ? --gif g2, or --gif cats");
  std::string id;
  // Three forms: "g2" takes the ID from the stored list, more than six digits ("1234567") is used
  // as an ID as it stands, anything else ("cats") is searched and the first result taken.
  if (auto k = gNumber(v)) {
    auto g = listed(a, *k);
    if (!g) return g.error();
    id = (*g)->ID;
  } else if (v.size() > 6 && v.find_first_not_of("0123456789") == std::string_view::npos) {
    id = std::string(v);
  } else {
    auto found = a.session.API->GIFs(v, 1);
    if (!found) return found.error();
    if (found->empty()) return Error("no GIF for " + Quote(v));
    id = (*found)[0].ID;
  }
  a.Print("   " + a.S.Dim("adding the GIF…"));
  // Flushed so the note shows during the wait; "\r\x1b[2K" then returns to the line start and
  // erases it, whether the import worked or not.
  a.Flush();
  auto m = a.session.API->ImportGIF(id);
  a.Print("\r\x1b[2K");
  return m;
}

Status cmdDownload(App& a, const Call& c) {
  std::vector<std::string> args = c.Args;
  std::string keyword;
  // The optional first word "media" or "gif" is removed before the target and folder are read.
  if (!args.empty() && (ToLower(args[0]) == "media" || ToLower(args[0]) == "gif")) {
    keyword = ToLower(args[0]);
    args.erase(args.begin());
  }
  if (args.empty()) return Error("which one ? /download media 3, /download gif g2 [folder]");
  const std::string target = args[0];
  fs::path folder;
  if (args.size() > 1) {
    folder = args[1];
  } else {
    std::string home = a.ctx().Env("HOME");
    if (home.empty()) home = a.ctx().Env("USERPROFILE");
    folder = fs::path(home) / "Downloads" / "quoll";
  }
  // The folder is created first, so a failure stops before anything is downloaded.
  if (auto err = MakeDirs(folder, 0755)) return *err;

  auto save = [&](const std::string& name, const std::string& bytes) -> Result<fs::path> {
    // The name goes through safeName before it is joined to the folder, so a file cannot land
    // outside it.
    auto safe = safeName(name);
    if (!safe) return safe.error();
    fs::path path = folder / *safe;
    if (auto err = WriteFileAtomic(path, bytes, 0644, 0755)) return *err;
    return path;
  };

  // Without "media", a g<k> target saves that GIF from the stored list; any other target, even
  // after "gif", falls through and is taken as a post number.
  if (keyword != "media") {
    if (auto k = gNumber(target)) {
      auto g = listed(a, *k);
      if (!g) return g.error();
      auto bytes = a.session.API->Download((*g)->GIF);
      if (!bytes) return bytes.error();
      auto path = save("klipy-" + (*g)->ID + ".gif", *bytes);
      if (!path) return path.error();
      a.Done("Saved {} {}", SanitizeLine(path->string()), a.S.Dim("· GIF by KLIPY"));
      return Ok();
    }
  }

  Call as = c;
  // Only the target is passed on, so the post is resolved as it would be for a command with that
  // single argument.
  as.Args = {target};
  auto id = a.post(as, 0);
  if (!id) return id.error();
  auto p = a.session.API->Post(*id);
  if (!p) return p.error();
  if (p->Media.empty()) return Error("this post has no media");
  for (size_t i = 0; i < p->Media.size(); ++i) {
    const api::Media& m = p->Media[i];
    // An expired medium is reported and skipped; the others are still saved.
    if (m.Expired) {
      a.Warn("media {} left the server (72 h on free accounts)", i + 1);
      continue;
    }
    std::string ext = ".mp4";
    if (m.GIF) {
      ext = ".gif";
    } else if (m.Kind == "image") {
      const std::string& path = m.Files.Original;
      size_t slash = path.find_last_of("/\\");
      size_t dot = path.rfind('.');
      // An image takes the extension of its original path only when the last dot follows the last
      // separator: "a/b.png" gives ".png", "a.b/c" gives none.
      ext = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(dot) : "";
    }
    const bool video = m.Kind == "video";
    if (video) {
      a.Print("   " + a.S.Dim("preparing the file…"));
      a.Flush();
    }
    auto bytes = a.session.API->DownloadMedia(m.ID);
    // The progress line is erased before a failure is returned; files saved earlier in the loop
    // stay.
    if (video) a.Print("\r\x1b[2K");
    if (!bytes) return bytes.error();
    std::string name = fmt::format("quoll-{}", p->ID);
    // The number suffix appears only with two or more media, e.g. "quoll-42-2.gif" for the second
    // of a post's media.
    if (p->Media.size() >= 2) name += fmt::format("-{}", i + 1);
    auto path = save(name + ext, *bytes);
    if (!path) return path.error();
    a.Done("Saved {} {}", SanitizeLine(path->string()),
           a.S.Dim("· " + humanSize(static_cast<int64_t>(bytes->size()))));
  }
  return Ok();
}

}  // namespace quoll::app
