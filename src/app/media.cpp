// The media block of a post, the loading of its pictures, and /view.
#include "app/media.h"

#include <algorithm>
#include <cmath>
#include <atomic>

#include <fmt/format.h>

#include "api/client.h"
#include "app/app.h"
#include "app/card.h"
#include "app/commands.h"
#include "base/text.h"
#include "media/cache.h"
#include "render/render.h"
#include "ui/text.h"

namespace quoll::app {

namespace {

// Pictures fetched and decoded at once while a page is loaded.
constexpr int kLoads = 6;

media::Cache cacheOf(const App& a) { return media::Cache(media::cacheDir(a.ctx().Dir)); }

// The box of a post's pictures in cells: large for /view; in a card the
// media width, two thirds of it for several items.
struct MediaBox {
  int width = 0;
  int height = 0;
};

MediaBox mediaBox(const App& a, const api::Post& p, bool large) {
  auto [cols, rows] = a.Size();
  if (large) return {std::max(cols - 10, 1), std::max(rows - 4, 1)};
  int w = a.mediaWidth();
  if (p.Media.size() > 1) w = w * 2 / 3;
  int h = a.session.Config.Width <= 0 ? rows * 2 / 3 : std::max(rows - 3, 8);
  return {w, std::max(h, 1)};
}

}  // namespace

std::string mediaLabel(const App& a, const api::Media& m) {
  const ui::Style& s = a.S;
  if (m.Expired) return s.Icon(ui::Icon::expired) + "  " + SanitizeLine(m.Kind) + " expired (72 h on free accounts)";
  if (m.GIF) {
    std::string via = m.Source && !m.Source->Name.empty() ? " · via " + SanitizeLine(m.Source->Name) : "";
    return fmt::format("{}  GIF{}", s.Icon(ui::Icon::video), via);
  }
  if (m.Kind == "video") {
    // Whole seconds, rounded; a nonsense duration counts as none.
    double d = std::isfinite(m.Duration) ? std::clamp(m.Duration + 0.5, 0.0, 1e12) : 0.0;
    auto total = static_cast<int64_t>(d);
    return fmt::format("{}  video {}:{:02}{}", s.Icon(ui::Icon::video), total / 60, total % 60,
                       m.Audio ? "  " + s.Icon(ui::Icon::sound) : "");
  }
  std::string out = s.Icon(ui::Icon::image) + "  image";
  if (!m.Alt.empty()) out += " · " + ui::Truncate(SanitizeLine(m.Alt), 50);
  return out;
}

std::string imagePath(const App& a, int width, const api::Media& m) {
  int64_t w = width;
  // Graphics protocols draw real pixels: the columns become pixels (an
  // unknown cell width, 0, gives the smallest size).
  if (a.Renderer()->Graphics()) w *= a.Caps.CellW;
  const api::MediaFiles& f = m.Files;
  bool video = m.Kind == "video";
  const std::string& large = video ? f.Poster : f.Original;
  const std::string& chosen = w > 640 ? large : w > 320 ? f.W640 : f.W320;
  if (!chosen.empty()) return chosen;
  // A size the server did not store: the nearest one it did (never a
  // video's own file, which is no picture).
  for (const std::string* other : {&f.W640, &f.W320, &large})
    if (!other->empty()) return *other;
  return "";
}

Result<std::shared_ptr<const render::Image>> loadImage(App& a, const std::string& path) {
  if (path.empty()) return Error("the server keeps no picture of it");
  return a.pictures->Load(cacheOf(a), *a.session.API, path);
}

void prefetch(App& a, const std::vector<api::Post>& posts) {
  if (a.Mode() == "off") return;
  // Each path once: two tasks fetching one picture would download it twice.
  std::vector<std::string> paths;
  auto want = [&](std::string path) {
    if (path.empty() || a.pictures->Get(path) || std::find(paths.begin(), paths.end(), path) != paths.end()) return;
    paths.push_back(std::move(path));
  };
  for (const api::Post& p : posts) {
    // The width the card will ask for, so that the same stored size is fetched.
    int w = mediaBox(a, p, false).width;
    for (const api::Media& m : p.Media)
      if (!m.Expired) want(imagePath(a, w, m));
    if (p.Author.Avatar && !p.Author.Avatar->Expired) want(imagePath(a, 4, *p.Author.Avatar));
  }
  if (paths.empty()) return;

  // At most six loaders, each taking the next path until none is left: the
  // page's pictures load six at a time without a thread per picture.
  std::atomic<size_t> next{0};
  const media::Cache cache = cacheOf(a);
  std::shared_ptr<api::Client> client = a.session.API;
  std::shared_ptr<media::Store> store = a.pictures;
  // Declared last, so its end (which joins every loader) comes before the
  // end of what they use. A failed load leaves the card to say why.
  Tasks loaders;
  for (size_t i = 0; i < std::min<size_t>(kLoads, paths.size()); ++i) {
    loaders.Run([&next, &paths, &cache, client, store] {
      for (size_t k; (k = next.fetch_add(1)) < paths.size();) (void)store->Load(cache, *client, paths[k]);
    });
  }
}

Block imageBlock(App& a, const render::Image& picture, int width, int height, int margin) {
  auto renderer = a.Renderer();
  render::Frame f = renderer->Render(picture, width, height);
  std::string spaces(static_cast<size_t>(std::max(margin, 0)), ' ');
  Block b;
  if (f.Blob.empty()) return b.Lines(f.Lines, spaces);
  // The columns the terminal gives the picture, by the renderer's own fitting.
  bool known = a.Caps.CellW >= 1 && a.Caps.CellH >= 1;
  int cols = render::Fit(picture.Width, picture.Height, width, height, known ? a.Caps.CellW : 10,
                         known ? a.Caps.CellH : 20).Cols;
  return b.Picture(spaces, Graphic{std::move(f.Blob), f.Rows, cols});
}

void printImage(App& a, const render::Image& picture, int width, int height, int margin) {
  a.Print(imageBlock(a, picture, width, height, margin));
}

Block mediaBlock(App& a, const api::Post& p, bool large) {
  const ui::Style& s = a.S;
  int64_t n = a.refs.Ref(p.ID);
  bool off = a.Mode() == "off";
  Block b;
  // Without pictures, several media starting with a live image print as one
  // gallery line.
  if (off && p.Media.size() > 1 && p.Media[0].Kind == "image" && !p.Media[0].Expired)
    return b.Line(std::string(indent) +
                  s.Dim(fmt::format("{}  {} images · /view {}", s.Icon(ui::Icon::image), p.Media.size(), n)));
  MediaBox box = mediaBox(a, p, large);
  for (size_t i = 0; i < p.Media.size(); ++i) {
    const api::Media& m = p.Media[i];
    if (i > 0) b.Blank();
    std::string label = mediaLabel(a, m);
    if (m.Expired) {
      b.Line(std::string(indent) + s.Dim(label));
      continue;
    }
    bool video = m.Kind == "video";
    std::string hint = fmt::format(" · /{} {}", video ? "play" : "view", n);
    if (off) {
      b.Line(std::string(indent) + s.Dim(label + hint));
      continue;
    }
    // A video (or GIF) shows its still here; playing it is /play's.
    auto picture = loadImage(a, imagePath(a, box.width, m));
    if (!picture) {
      b.Line(std::string(indent) + s.Dim(label + " · " + SanitizeLine(picture.error().text)));
      continue;
    }
    b.Append(imageBlock(a, **picture, box.width, box.height, static_cast<int>(indent.size())));
    if (video) {
      std::string_view rest = label;
      std::string icon = s.Icon(ui::Icon::video) + "  ";
      if (StartsWith(rest, icon)) rest.remove_prefix(icon.size());
      b.Line(std::string(indent) + s.Accent(s.Icon(ui::Icon::play)) + s.Dim(fmt::format("  {}{}", rest, hint)));
    } else if (large && !m.Alt.empty()) {
      b.Line(std::string(indent) + s.Dim("alt : " + SanitizeLine(m.Alt)));
    }
  }
  return b;
}

void printMedia(App& a, const api::Post& p, bool large) { a.Print(mediaBlock(a, p, large)); }

Status cmdView(App& a, const Call& c) {
  auto id = a.post(c, 0);
  if (!id) return id.error();
  auto p = a.session.API->Post(*id);
  if (!p) return p.error();
  if (p->Media.empty()) return Error("this post has no media");
  if (p->Media[0].Kind == "video") return FindCommand("play")->Run(a, c);
  a.Print("\n");
  printMedia(a, *p, true);
  a.refs.Save();  // the lines name the post by its number
  a.signal("open", {p->ID});
  return Ok();
}

}  // namespace quoll::app
