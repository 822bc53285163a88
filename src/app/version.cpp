// /version: this client, the server, and what the terminal can show.
#include "app/version.h"

#include <array>
#include <charconv>

#include "api/client.h"
#include "app/app.h"
#include "app/commands.h"
#include "base/text.h"
#include "version/version.h"

namespace quoll::app {

namespace {

// major.minor.patch of a version text: one leading "v" dropped, anything
// from the first "-" ignored, a piece that is not a number counts 0.
std::array<int64_t, 3> versionNumbers(std::string_view v) {
  if (StartsWith(v, "v")) v.remove_prefix(1);
  v = v.substr(0, v.find('-'));
  std::array<int64_t, 3> out{0, 0, 0};
  for (size_t i = 0; i < 3 && !v.empty(); ++i) {
    size_t dot = i < 2 ? v.find('.') : std::string_view::npos;
    std::string_view piece = v.substr(0, dot);
    int64_t n = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    // A piece that does not parse whole leaves its 0, so an empty text gives {0, 0, 0}.
    if (ec == std::errc() && end == piece.data() + piece.size()) out[i] = n;
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return out;
}

}  // namespace

// Arrays compare element by element, so 1.10.0 is newer than 1.9.9, and an empty or unparsable
// text is never newer than any.
bool newer(std::string_view a, std::string_view b) { return versionNumbers(a) > versionNumbers(b); }

Status cmdVersion(App& a, const Call&) {
  const ui::Style& s = a.S;
  a.Print("\n");
  a.Printf("  {} {}\n", s.Bold("quoll"), version::Version());
  std::string server = SanitizeLine(a.session.Config.Server);
  // A failed server request prints "unreachable" and skips the update check; the terminal and
  // media lines still follow.
  if (auto info = a.session.API->Info(); !info) {
    a.Printf("  {} {} {}\n", s.Dim("server"), server, s.Error("unreachable"));
  } else {
    a.Printf("  {} {} {}\n", s.Dim("server"), server,
             s.Dim(fmt::format("· {} {}", SanitizeLine(info->Name), SanitizeLine(info->Version))));
    // The warning appears only when the server's latest client version is strictly newer than this
    // build's version.
    if (newer(info->Client.Latest, version::Version()))
      a.Warn("Quoll {} is out : {}", SanitizeLine(info->Client.Latest), SanitizeLine(info->Client.Download));
  }
  const term::Caps& c = a.Caps;
  a.Printf("  {} {} {}\n", s.Dim("terminal"), SanitizeLine(c.Terminal),
           s.Dim(fmt::format("· graphics {} · truecolor {} · cell {}x{}", c.Graphics.empty() ? "none" : c.Graphics,
                             c.TrueColor, c.CellW, c.CellH)));
  a.Printf("  {} {}\n", s.Dim("media"), SanitizeLine(a.Mode()));
  a.Print("\n");
  return Ok();
}

}  // namespace quoll::app
