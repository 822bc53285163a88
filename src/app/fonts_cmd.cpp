// /fonts: the icon font into the user's fonts, Windows Terminal told about
// it, and the icons switched to it once the user sees them.
#include <fmt/format.h>

#include "app/app.h"
#include "app/commands.h"
#include "base/text.h"
#include "fonts/fonts.h"

namespace quoll::app {

namespace {

// The six icons of the test line; the question asked at the end names them in this order (heart,
// two arrows, star, lock, image), so changing either means changing the other.
constexpr ui::Icon kTestIcons[] = {ui::Icon::like, ui::Icon::repost, ui::Icon::reply,
                                   ui::Icon::premium, ui::Icon::lock, ui::Icon::image};

// Every path this command prints goes through here, so all of them are shown the same way.
std::string pathText(const std::filesystem::path& p) { return SanitizeLine(fonts::PathText(p)); }

}  // namespace

Status cmdFonts(App& a, const Call& c) {
  const std::string family(fonts::kFamily);
  // No argument, or any first argument other than "install" in any letter case, only prints the
  // explanation and succeeds without touching anything.
  if (c.Args.empty() || ToLower(c.Args[0]) != "install") {
    a.Print("\n");
    a.Info("The icons of Quoll are the Material Design Icons of the Nerd Fonts. Without them : plain symbols.");
    a.Info("/fonts install puts the « {} » font in your fonts (no admin rights), then /set icons nerd", family);
    return Ok();
  }

  // A failed install ends the command before any terminal settings are read or changed; Kept means
  // a file of that name was already there and was left alone.
  auto installed = fonts::Install();
  if (!installed) return installed.error();
  if (installed->Kept)
    a.Info("A font file of that name is already there and stays as it is : {}", pathText(installed->Path));
  else
    a.Done("Font installed : {}", pathText(installed->Path));

  for (const auto& settings : fonts::TerminalSettings()) {
    // The label is the name of the folder two levels above settings.json, e.g.
    // ".../SomeEdition/LocalState/settings.json" gives "SomeEdition".
    std::string edition = pathText(settings.parent_path().parent_path().filename());
    if (!a.confirm(fmt::format("Add it as a fallback font of Windows Terminal ? ({}, a backup is kept ; "
                               "the comments of settings.json are not)",
                               edition)))
      continue;
    // An error is only warned about, so the remaining settings files are still offered; an empty
    // path means the font was already listed, otherwise it is the backup written.
    auto backup = fonts::AddFallback(settings);
    if (!backup)
      a.Warn("{}", backup.error().text);
    else if (backup->empty())
      a.Info("Windows Terminal already has it");
    else
      a.Done("Windows Terminal updated (backup : {})", pathText(*backup));
  }

  // The test line always shows the font's glyphs, whatever the icon setting.
  ui::Style nerd = a.S;
  // A copy with Nerd forced on, so the user's own style is unchanged unless they confirm below.
  nerd.Nerd = true;
  std::string line;
  for (ui::Icon icon : kTestIcons) {
    if (!line.empty()) line += "   ";
    line += nerd.Icon(icon);
  }
  a.Print("\n");
  a.Printf("         {}\n", a.S.Accent(line));
  a.Print("\n");
  a.Info("Restart your terminal if the line above shows squares.");

  // Only a yes switches the icons: the config is saved and the live style updated, so the change
  // applies at once.
  if (a.confirm("Do you see 6 icons above (a heart, two arrows, a star, a lock, an image) ?")) {
    a.session.Config.Icons = "nerd";
    a.S.Nerd = true;
    a.SaveConfig();
    a.Done("icons = nerd");
  }
  return Ok();
}

}  // namespace quoll::app
