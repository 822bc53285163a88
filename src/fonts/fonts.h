// The icon font: putting it into the user's fonts without administrator
// rights, and adding it to Windows Terminal as a fallback font.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quoll::fonts {

inline constexpr std::string_view kFamily = "Symbols Nerd Font Mono";
inline constexpr std::string_view kFileName = "SymbolsNerdFontMono-Regular.ttf";

// The TrueType file built into the program.
std::string_view FontData();
// Says which font the build carries: the complete Nerd Fonts file, or
// quoll's own font with just the glyphs of its icons.
bool FontIsComplete();

// The user's fonts directory: LOCALAPPDATA\Microsoft\Windows\Fonts on
// Windows, ~/Library/Fonts on macOS, $XDG_DATA_HOME/fonts elsewhere.
Result<std::filesystem::path> userFonts();

struct Installed {
  std::filesystem::path Path;
  // A different file of that name was there already (perhaps a fuller
  // version of the font) and was kept as it is.
  bool Kept = false;
};

// Writes the font into the user's fonts and registers it with the system
// (the registry on Windows, fontconfig's cache on Linux when it is there).
Result<Installed> Install();

// The Windows Terminal settings files that exist (store, preview and
// unpackaged editions, in that order); none off Windows.
std::vector<std::filesystem::path> TerminalSettings();
// The same for a given LOCALAPPDATA; none when it is empty.
std::vector<std::filesystem::path> TerminalSettingsUnder(const std::filesystem::path& localAppData);

// Adds the font to the default profile of a settings file after keeping a
// backup of the file as it was; gives the backup's path, or an empty path
// when the file already names the font.
Result<std::filesystem::path> AddFallback(
    const std::filesystem::path& settings,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The settings text with the font added as a fallback of the default
// profile's face, as plain JSON; nothing when the text names the font.
Result<std::optional<std::string>> FallbackSettings(std::string_view text);

// The backup's path: the settings path, ".quoll-backup-" and the local time.
std::filesystem::path BackupPath(const std::filesystem::path& settings,
                                 std::chrono::system_clock::time_point now);

// A path as UTF-8 text, for messages.
std::string PathText(const std::filesystem::path& p);

}  // namespace quoll::fonts
