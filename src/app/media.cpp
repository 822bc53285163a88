// The media block of a post and /view.
#include "app/media.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "api/client.h"
#include "app/app.h"
#include "app/card.h"
#include "app/commands.h"
#include "base/text.h"
#include "ui/text.h"

namespace quoll::app {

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

// Pictures are not drawn yet: every image mode gives the caption lines that
// the "off" mode gives. A picture goes in as b.Picture(indent, graphic) for a
// graphics renderer's frame, or b.Lines(frame lines, indent) for a
// character renderer's.
Block mediaBlock(App& a, const api::Post& p, bool /*large*/) {
  const ui::Style& s = a.S;
  int64_t n = a.refs.Ref(p.ID);
  Block b;
  // Several media starting with a live image print as one gallery line.
  if (p.Media.size() > 1 && p.Media[0].Kind == "image" && !p.Media[0].Expired)
    return b.Line(std::string(indent) +
                  s.Dim(fmt::format("{}  {} images · /view {}", s.Icon(ui::Icon::image), p.Media.size(), n)));
  for (size_t i = 0; i < p.Media.size(); ++i) {
    const api::Media& m = p.Media[i];
    if (i > 0) b.Blank();
    if (m.Expired) {
      b.Line(std::string(indent) + s.Dim(mediaLabel(a, m)));
      continue;
    }
    std::string hint = fmt::format(" · /{} {}", m.Kind == "video" ? "play" : "view", n);
    b.Line(std::string(indent) + s.Dim(mediaLabel(a, m) + hint));
  }
  return b;
}

Status cmdView(App& a, const Call& c) {
  auto id = a.post(c, 0);
  if (!id) return id.error();
  auto p = a.session.API->Post(*id);
  if (!p) return p.error();
  if (p->Media.empty()) return Error("this post has no media");
  if (p->Media[0].Kind == "video") return FindCommand("play")->Run(a, c);
  a.Print("\n");
  a.Print(mediaBlock(a, *p, true));
  a.refs.Save();  // the lines name the post by its number
  a.signal("open", {p->ID});
  return Ok();
}

}  // namespace quoll::app
