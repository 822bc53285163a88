#include "fonts/fonts.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "base/files.h"
#include "fonts/system.h"

namespace quoll::fonts {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Index just past the comment that starts at i, or i when none starts there.
size_t skipComment(std::string_view s, size_t i) {
  if (i + 1 >= s.size() || s[i] != '/') return i;
  if (s[i + 1] == '/') {
    size_t end = s.find('\n', i);
    return end == std::string_view::npos ? s.size() : end;
  }
  if (s[i + 1] == '*') {
    size_t end = s.find("*/", i + 2);
    return end == std::string_view::npos ? s.size() : end + 2;
  }
  return i;
}

// Windows Terminal writes JSON with comments and tolerates trailing commas.
// Lines holding only a comment are emptied and commas before a closing
// brace or bracket (with only blanks or comments between) are dropped;
// strings are skipped, so a comma inside one is never touched. Comments
// after code are left for the parser, which ignores them.
std::string plainJson(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool lineStart = true;
  for (size_t i = 0; i < s.size();) {
    if (lineStart) {
      lineStart = false;
      size_t j = i;
      while (j < s.size() && s[j] != '\n' && isSpace(s[j])) ++j;
      if (s.substr(j, 2) == "//") {
        size_t end = s.find('\n', j);
        i = end == std::string_view::npos ? s.size() : end;
        continue;
      }
    }
    char c = s[i];
    if (c == '\n') {
      out.push_back(c);
      ++i;
      lineStart = true;
    } else if (c == '"') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != '"' && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
      j = std::min(j + 1, s.size());
      out.append(s.substr(i, j - i));
      i = j;
    } else if (size_t end = skipComment(s, i); end != i) {
      out.append(s.substr(i, end - i));
      i = end;
    } else if (c == ',') {
      size_t j = i + 1;
      for (;;) {
        while (j < s.size() && isSpace(s[j])) ++j;
        size_t next = skipComment(s, j);
        if (next == j) break;
        j = next;
      }
      if (j >= s.size() || (s[j] != '}' && s[j] != ']')) out.push_back(c);
      ++i;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

// The writer's output with <, > and & escaped, as Windows Terminal's own
// files and most JSON writers have them.
std::string writeJson(const json& j) {
  std::string text = j.dump(4, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out.push_back(c);
  }
  out.push_back('\n');
  return out;
}

std::string nonEmptyText(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

std::string PathText(const fs::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

Result<fs::path> userFonts() { return sys::UserFontsDir(); }

Result<Installed> Install() {
  auto dir = sys::UserFontsDir();
  if (!dir) return dir.error();
  if (auto err = MakeDirs(*dir, 0755)) return *err;
  Installed done{*dir / fs::path(std::string(kFileName)), false};
  std::error_code ec;
  if (fs::exists(done.Path, ec)) {
    // Never replace a font file of that name: it may be the complete font
    // that the user installed, of which ours carries only a few glyphs.
    auto old = ReadFile(done.Path);
    if (!old) return old.error();
    done.Kept = *old != FontData();
  } else if (auto err = WriteFileAtomic(done.Path, FontData(), 0644, 0755)) {
    return *err;
  }
  if (auto err = sys::Register(done.Path))
    return Error("font copied but not registered : " + err->text);
  return done;
}

std::vector<fs::path> TerminalSettingsUnder(const fs::path& localAppData) {
  std::vector<fs::path> found;
  if (localAppData.empty()) return found;
  const fs::path candidates[] = {
      localAppData / "Packages" / "Microsoft.WindowsTerminal_8wekyb3d8bbwe" / "LocalState" /
          "settings.json",
      localAppData / "Packages" / "Microsoft.WindowsTerminalPreview_8wekyb3d8bbwe" /
          "LocalState" / "settings.json",
      localAppData / "Microsoft" / "Windows Terminal" / "settings.json",
  };
  for (const auto& p : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) found.push_back(p);
  }
  return found;
}

std::vector<fs::path> TerminalSettings() { return TerminalSettingsUnder(sys::LocalAppData()); }

Result<std::optional<std::string>> FallbackSettings(std::string_view text) {
  if (text.find(kFamily) != std::string_view::npos) return std::optional<std::string>();
  json root = json::parse(plainJson(text), nullptr, false, true);
  if (root.is_discarded() || !root.is_object()) {
    return Error("settings.json could not be read : add « " + std::string(kFamily) +
                 " » to the font of your profile by hand");
  }
  // Older files keep the list of profiles directly under "profiles".
  json& profiles = root["profiles"];
  if (!profiles.is_object()) profiles = json{{"list", profiles}};
  json& defaults = profiles["defaults"];
  if (!defaults.is_object()) defaults = json::object();
  json& font = defaults["font"];
  if (!font.is_object()) font = json::object();
  std::string face = nonEmptyText(font, "face");
  if (face.empty()) face = nonEmptyText(defaults, "fontFace");
  if (face.empty()) face = "Cascadia Mono";
  // A list of faces: the terminal takes missing glyphs from the next one.
  font["face"] = face + ", " + std::string(kFamily);
  defaults.erase("fontFace");
  return std::optional<std::string>(writeJson(root));
}

fs::path BackupPath(const fs::path& settings, std::chrono::system_clock::time_point now) {
  std::tm tm = sys::LocalTime(std::chrono::system_clock::to_time_t(now));
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  fs::path backup = settings;
  backup += ".quoll-backup-";
  backup += stamp;
  return backup;
}

Result<fs::path> AddFallback(const fs::path& settings, std::chrono::system_clock::time_point now) {
  auto text = ReadFile(settings);
  if (!text) return text.error();
  auto edited = FallbackSettings(*text);
  if (!edited) return edited.error();
  if (!*edited) return fs::path();
  // The backup holds the file as it was, comments and all; without it the
  // settings are not touched.
  fs::path backup = BackupPath(settings, now);
  if (auto err = WriteFileAtomic(backup, *text, 0644, 0755)) return *err;
  if (auto err = WriteFileAtomic(settings, **edited, 0644, 0755)) return *err;
  return backup;
}

}  // namespace quoll::fonts
