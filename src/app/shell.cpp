// The interactive shell: banner, greeting, feed, and the prompt loop with its
// completion of commands, settings, emoji, names and files.
#include "app/shell.h"

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "app/commands.h"
#include "base/text.h"
#include "emoji/emoji.h"
#include "media/cache.h"
#include "term/editor.h"
#include "version/version.h"

namespace quoll::app {

namespace {

namespace fs = std::filesystem;

// The product word in the style of the FIGlet font Sub-Zero.
constexpr std::string_view kArt[] = {
    R"( ______    __  __    ______    __        __)",
    R"(/\  __ \  /\ \/\ \  /\  __ \  /\ \      /\ \)",
    R"(\ \ \/\_\ \ \ \_\ \ \ \ \/\ \ \ \ \____ \ \ \____)",
    R"( \ \___\_\ \ \_____\ \ \_____\ \ \_____\ \ \_____\)",
    R"(  \/___/_/  \/_____/  \/_____/  \/_____/  \/_____/)",
};

// The order here does not matter to completion, because completer sorts its candidates.
constexpr std::string_view kSettings[] = {"theme", "media", "audio", "icons", "scroll",
                                          "width", "color", "cell",  "server"};
constexpr std::string_view kMediaModes[] = {"auto", "kitty", "iterm", "sixel", "half", "ascii", "off"};
constexpr std::string_view kKeysWords[] = {"verify", "trust", "export", "import", "reset"};
// Matched as a suffix of the trimmed text before the word: "-m" after "/post hello", "avatar"
// after "/edit", and "import" or "export" after "/keys".
constexpr std::string_view kFileContexts[] = {"-m", "attach", "avatar", "import", "export"};

// Ctrl+C outside the line editor (while a command runs) must not end the
// program; inside the editor it arrives as a key.
void ignoreInterrupt(int) {}

// Appends each word that begins with the typed prefix, in case-sensitive order of the list. An
// empty prefix appends them all.
template <size_t N>
void addStarting(std::vector<std::string>& out, const std::string_view (&words)[N], std::string_view word) {
  for (auto w : words)
    if (StartsWith(w, word)) out.emplace_back(w);
}

// A plain suffix test of the context against each ending.
template <size_t N>
bool endsWithAny(std::string_view s, const std::string_view (&ends)[N]) {
  return std::any_of(std::begin(ends), std::end(ends), [&](std::string_view e) { return EndsWith(s, e); });
}

}  // namespace

std::string banner(const App& a) {
  const ui::Style& s = a.S;
  std::string out = "\n";
  // Each art line gets one leading space and the name style, which is bold in the tests.
  for (auto line : kArt) out += " " + s.Name(line) + "\n";
  out += "\n";
  out += fmt::format("   {}  {}\n", s.Accent("/"),
                     s.Dim(fmt::format("a social network for your terminal · v{} · /help", version::Version())));
  return out;
}

std::string unreadSummary(const App& a) {
  std::string out;
  // Notifications come before messages, and each part appears only when its count is above zero,
  // so with none the result is empty.
  if (a.unread.Notifications > 0) out += fmt::format(" · {} new notifications (/notifs)", a.unread.Notifications);
  if (a.unread.Messages > 0) out += fmt::format(" · {} unread messages (/inbox)", a.unread.Messages);
  return out;
}

std::string prompt(const App& a) {
  const ui::Style& s = a.S;
  // Logged out, the prompt shows the product word instead of @name. The name is sanitized before
  // it reaches the terminal.
  std::string name = a.session.LoggedIn() ? "@" + SanitizeLine(a.self()) : "quoll";
  std::string out = " " + s.Accent("/") + " " + s.Name(name);
  if (a.unread.Notifications > 0) out += "  " + s.Accent(fmt::format("{} {}", s.Icon(ui::Icon::bell), a.unread.Notifications));
  if (a.unread.Messages > 0) out += "  " + s.Accent(fmt::format("{} {}", s.Icon(ui::Icon::mail), a.unread.Messages));
  // The image count is the number of files waiting to be attached, not unread items.
  if (!a.attachments.empty()) out += "  " + s.Dim(fmt::format("{} {}", s.Icon(ui::Icon::image), a.attachments.size()));
  return out + s.Dim("  ›  ");
}

std::vector<std::string> completeFile(std::string_view partial) {
  std::string path(partial);
  // Where the native separator is a backslash, both it and '/' split the path.
  size_t cut = path.find_last_of(fs::path::preferred_separator == '/' ? "/" : "/\\");
  // The directory part keeps its trailing separator, so each candidate starts with exactly what
  // was typed.
  std::string dir = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  std::string name = ToLower(cut == std::string::npos ? path : path.substr(cut + 1));
  std::vector<std::string> out;
  std::error_code ec;
  // A missing or unreadable directory leaves ec set, so the loop never runs and the result is
  // empty.
  fs::directory_iterator it(dir.empty() ? fs::path(".") : fs::path(dir), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (!StartsWith(ToLower(entry), name)) continue;
    std::error_code dec;
    // If the type can't be read, is_directory returns false, and the entry is offered as a file
    // without a separator.
    bool isDir = it->is_directory(dec);
    out.push_back(dir + entry + (isDir ? std::string(1, static_cast<char>(fs::path::preferred_separator)) : ""));
  }
  return out;
}

std::pair<std::vector<std::string>, int> completer(const App& a, const std::u32string& line, int cursor) {
  // Cursors past either end are pulled in, and only the text before the cursor is looked at.
  // Example: "/fol tail" with cursor 4 completes "/fol".
  cursor = std::clamp(cursor, 0, static_cast<int>(line.size()));
  std::u32string text = line.substr(0, static_cast<size_t>(cursor));
  // Only a space separates words. The word runs from just after the last space to the cursor.
  size_t blank = text.rfind(U' ');
  size_t start = blank == std::u32string::npos ? 0 : blank + 1;
  std::string word = FromRunes(text.substr(start));
  std::string context(TrimSpace(FromRunes(text.substr(0, start))));

  std::vector<std::string> out;
  // Command names are offered when the word is the first one, even after leading spaces. Example:
  // "  /he" has start 2 and an empty context.
  if (blank == std::u32string::npos || context.empty()) {
    bool slash = StartsWith(word, "/");
    std::string_view typed = slash ? std::string_view(word).substr(1) : std::string_view(word);
    for (const auto& cmd : Commands()) {
      // Prefixes are case-sensitive, so "/FO" finds nothing. The leading slash is echoed back only
      // if it was typed.
      if (Hidden(cmd.Name) || !StartsWith(cmd.Name, typed)) continue;
      out.push_back((slash ? "/" : "") + std::string(cmd.Name));
    }
  } else if (StartsWith(word, ":") && text.size() - start >= 3) {
    out = emoji::Complete(word);
  } else if (StartsWith(word, "@") || StartsWith(word, "#")) {
    // The typed word is lowercased before matching, so "@AL" finds "@alice" in the known names.
    std::string lower = ToLower(word);
    for (const auto& k : a.known)
      if (StartsWith(k, lower)) out.push_back(k);
  } else if (endsWithAny(context, kFileContexts)) {
    out = completeFile(word);
  } else if (EndsWith(context, "set")) {
    addStarting(out, kSettings, word);
  } else if (EndsWith(context, "set media")) {
    addStarting(out, kMediaModes, word);
  } else if (EndsWith(context, "keys")) {
    addStarting(out, kKeysWords, word);
  }
  std::sort(out.begin(), out.end());
  // The start is an index in runes, matching the editor's u32string line.
  return {out, static_cast<int>(start)};
}

Status runShell(App& a) {
  a.shell = true;
  term::Editor editor;
  // The editor keeps its own console unless the context supplies one.
  if (a.ctx().Console) editor.console = a.ctx().Console;
  // The closure captures the App by reference, so every completion sees the current known names
  // and commands.
  editor.Complete = [&a](const std::u32string& line, int cursor) { return completer(a, line, cursor); };
  editor.LoadHistory((a.ctx().Dir / "history").string());
  // The App points at this local editor only while the loop runs; it is cleared before returning,
  // because the editor is destroyed then.
  a.editor = &editor;
  std::signal(SIGINT, ignoreInterrupt);
  // The cache is brought back under its limit beside the shell; it touches
  // only the cache directory, and a file it deletes is downloaded again.
  a.tasks.Run([dir = media::cacheDir(a.ctx().Dir)] { media::Cache(dir).Trim(); });

  const ui::Style& s = a.S;
  a.Print(banner(a));
  if (a.session.LoggedIn()) {
    a.refreshUnread(true);
    a.Info("Logged in as @{}{}", SanitizeLine(a.self()), unreadSummary(a));
    // A failing feed is reported but does not stop the shell.
    if (Status err = a.Run("feed")) a.Fail(*err);
  } else {
    a.Print("\n");
    a.Printf("   {}  {}\n", s.Bold(s.Text("Welcome !")),
             s.Dim("/register to join, /login if you have an account, or just /feed to look around"));
    a.Print("\n");
  }

  for (;;) {
    // Refreshed before every prompt, so the counts in the prompt stay current.
    a.refreshUnread(false);
    auto line = editor.ReadLine(prompt(a));
    // An interrupted read just gives a fresh prompt.
    if (Is(line.status(), term::ErrInterrupted)) continue;
    if (!line) break;  // Ctrl+D on an empty line, or the input has ended
    Status err = a.Run(*line);
    // Quit ends the loop; any other error is shown and the loop goes on.
    if (IsQuit(err)) break;
    if (err) a.Fail(*err);
    // References are saved after every command, whether it failed or not.
    a.refs.Save();
  }
  a.Wait();
  a.Printf("   {}\n", s.Dim("bye"));
  a.editor = nullptr;
  return Ok();
}

}  // namespace quoll::app
