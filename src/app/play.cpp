// /play, /badapple and the video profile picture: the choices of size, strip
// and mode; the playing itself is media::Play and media::Loop.
#include "app/play.h"

#include <algorithm>

#include "api/client.h"
#include "app/app.h"
#include "app/commands.h"
#include "base/text.h"
#include "media/cache.h"
#include "media/video.h"
#include "render/render.h"
#include "term/term.h"

namespace quoll::app {
namespace {

// The cache lives in the cache directory under the context's Dir.
media::Cache cacheOf(const App& a) { return media::Cache(media::cacheDir(a.ctx().Dir)); }

media::PlayOptions options(const App& a, std::string mode) {
  media::PlayOptions o;
  o.Mode = std::move(mode);
  o.TrueColor = a.Caps.TrueColor;
  o.CellW = a.Caps.CellW;
  o.CellH = a.Caps.CellH;
  // Sound plays unless the config's Audio is "off".
  o.Audio = a.session.Config.Audio != "off";
  return o;
}

bool graphics(const App& a) {
  // Builds a renderer for the current mode only to ask whether it draws graphics rather than
  // characters.
  return render::New(a.Mode(), {a.Caps.TrueColor, a.Caps.CellW, a.Caps.CellH})->Graphics();
}

}  // namespace

int playWidth(int cols, int64_t setting) {
  // Uses the room left after 10 columns. A positive setting below the room is widened by half and
  // capped at the room. The result is always kept between 1 and 160. Example: 100 columns and a
  // setting of 40 give room 90 and width 60. A setting of 0 gives 90. 200 columns give 160.
  const int room = cols - 10;
  int64_t w = room;
  if (setting > 0 && setting < room) w = std::min<int64_t>(3 * setting / 2, room);
  return static_cast<int>(std::clamp<int64_t>(w, 1, 160));
}

bool useHD(const api::Media& m, bool graphic, int width, int cellW) {
  // HD needs HD files and a graphics renderer, and the frame width plus a quarter must stay under
  // the pixel width. Example: 320 × 5 / 4 = 400 < 60 × 10 = 600, so HD is used.
  return m.HD && !m.Files.FramesHD.empty() && graphic && m.FrameWidth * 5 / 4 < int64_t{width} * cellW;
}

Status cmdPlay(App& a, const Call& c) {
  auto id = a.post(c, 0);
  if (!id) return id.error();
  auto p = a.session.API->Post(*id);
  if (!p) return p.error();
  auto video = std::find_if(p->Media.begin(), p->Media.end(), [](const api::Media& m) { return m.Kind == "video"; });
  if (video == p->Media.end()) return Error("this post has no video : /view it");
  if (a.Mode() == "off") return Error("media are off : /set media auto to play videos");
  if (!a.Interactive()) return Error("videos play in an interactive terminal");

  const auto [cols, rows] = a.Size();
  const int width = playWidth(cols, a.session.Config.Width);
  a.Print("\n");
  a.Flush();
  api::Media m = *video;
  if (useHD(m, graphics(a), width, a.Caps.CellW)) {
    // The HD frames and index replace the normal ones, and the frame size doubles to match.
    m.Files.Frames = m.Files.FramesHD;
    m.Files.Index = m.Files.IndexHD;
    m.FrameWidth *= 2;
    m.FrameHeight *= 2;
  }
  media::PlayOptions o = options(a, a.Mode());
  // Leaves 4 rows of the screen free, and indents the picture 9 columns.
  o.Rows = rows - 4;
  o.Indent = 9;
  Status err;
  if (m.GIF) {
    // A GIF goes to media::Loop with 1000, where the avatar passes 2, and is at most 80 columns
    // wide.
    o.Cols = std::min(width, 80);
    auto r = media::Loop(cacheOf(a), *a.session.API, 1000, m, o);
    if (!r) err = r.error();
  } else {
    o.Cols = width;
    const ui::Style& s = a.S;
    o.Progress = [&s](std::string_view text, double) {
      // An empty text only clears the line. Any other text shows a dim "loading the …" under the
      // indent.
      term::Write(text.empty() ? std::string("\r\x1b[2K")
                               : "\r\x1b[2K         " + s.Dim("loading the " + std::string(text) + "…"));
    };
    err = media::Play(cacheOf(a), *a.session.API, m, o);
  }
  // The signal is sent whether or not playing failed.
  a.signal("play", {p->ID});
  return err;
}

Status cmdBadApple(App& a, const Call& c) {
  auto m = a.session.API->BadApple();
  if (!m) return m.error();
  if (!a.Interactive()) return Error("🍎 needs a terminal");
  const std::string arg = ToLower(c.Arg(0));
  std::string mode = "ascii";
  // "half" or "blocks" pick half blocks. An argument equal to the current mode, other than "off",
  // keeps that mode. Anything else plays in ascii.
  if (arg == "half" || arg == "blocks")
    mode = "half";
  else if (!arg.empty() && arg == a.Mode() && arg != "off")
    mode = arg;
  a.Flush();
  // Clears the screen and moves the cursor home before playing from the top.
  term::Write("\x1b[2J\x1b[H");
  const auto [cols, rows] = a.Size();
  media::PlayOptions o = options(a, mode);
  o.Cols = cols - 4;
  o.Rows = rows - 3;
  o.Indent = 2;
  const ui::Style& s = a.S;
  o.Progress = [&s](std::string_view text, double) {
    term::Write("\r\x1b[2K  " + s.Dim("🍎 " + std::string(text) + "…"));
  };
  return media::Play(cacheOf(a), *a.session.API, *m, o);
}

Result<int> playAvatar(App& a, const api::Media& avatar) {
  media::PlayOptions o = options(a, a.Mode());
  // The same 14 × 7 cells as the still beside a profile, indented by the same two spaces.
  o.Cols = 14;
  o.Rows = 7;
  o.Indent = 2;
  a.Flush();
  return media::Loop(cacheOf(a), *a.session.API, 2, avatar, o);
}

}  // namespace quoll::app
