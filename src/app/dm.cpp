// Direct messages: opening and showing them, /dm, /inbox and /save.
#include "app/dm.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "api/client.h"
#include "app/app.h"
#include "app/card.h"
#include "app/commands.h"
#include "app/keys.h"
#include "app/draft.h"
#include "app/lists.h"
#include "app/media.h"
#include "app/people.h"
#include "base/files.h"
#include "base/names.h"
#include "base/text.h"
#include "emoji/emoji.h"
#include "render/image.h"
#include "ui/text.h"
#include "ui/when.h"

namespace quoll::app {
namespace {

namespace fs = std::filesystem;

// English names indexed by tm fields; day() reduces the index modulo 7 and 12 so it stays inside
// the tables.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Thu Dec 24" in the local zone, with English names whatever the locale.
std::string day(int64_t t) {
  std::tm tm = ui::LocalZone().Local(t);
  return fmt::format("{} {} {}", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12], tm.tm_mday);
}

// "18:05" in the local zone.
std::string clock(int64_t t) {
  std::tm tm = ui::LocalZone().Local(t);
  return fmt::format("{:02d}:{:02d}", tm.tm_hour, tm.tm_min);
}

// The files of the last conversation shown, f1 first; files.json keeps them
// for later runs.
std::vector<e2e::FileRef>& received() {
  // One list for the whole process: conversation clears it, messageLines appends to it, and
  // cmdSave reloads it from files.json only when empty. /save fN reads index N-1.
  static std::vector<e2e::FileRef> files;
  return files;
}

fs::path filesPath(const App& a) { return a.ctx().Dir / "files.json"; }

// A text padded with blanks to `width` cells.
std::string pad(const std::string& s, int width) {
  // Width is counted in terminal cells, not bytes; a text already at or past the width comes back
  // whole, never cut.
  int w = CellWidth(s);
  return w >= width ? s : s + std::string(static_cast<size_t>(width - w), ' ');
}

// "1 file", "3 files".
std::string files(size_t n) { return n == 1 ? "1 file" : ui::Count(static_cast<int64_t>(n)) + " files"; }

// The ASCII white space that separates a --file option, vertical tab aside.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// One "--file" option at i (at the start of the text or after white space):
// the end of the option and its value, or nothing.
std::optional<std::pair<size_t, std::string>> fileOptionAt(std::string_view t, size_t i) {
  constexpr std::string_view name = "--file";
  // The name must be followed by at least one blank and a value, so "--files" and a trailing
  // "--file" give nothing.
  if (t.substr(i, name.size()) != name) return std::nullopt;
  size_t j = i + name.size();
  if (j >= t.size() || !blank(t[j])) return std::nullopt;
  while (j < t.size() && blank(t[j])) ++j;
  if (j >= t.size()) return std::nullopt;
  // A quoted value needs its closing quote and one character inside; otherwise it is read as a
  // plain word, quote included: `"open x` gives `"open`, unquoted later by takeFiles.
  if (t[j] == '"' || t[j] == '\'') {
    size_t close = t.find(t[j], j + 1);
    if (close != std::string_view::npos && close > j + 1)
      return std::pair{close + 1, std::string(t.substr(j + 1, close - j - 1))};
  }
  size_t end = j;
  while (end < t.size() && !blank(t[end])) ++end;
  return std::pair{end, std::string(t.substr(j, end - j))};
}

// The printed lines of one message, after the time and the name column.
std::vector<std::string> messageLines(App& a, const Opened& o, std::vector<e2e::FileRef>& images) {
  const ui::Style& s = a.S;
  std::vector<std::string> lines;
  // A message that did not open shows its note as one line; opened text is sanitized and wrapped
  // to the text width less 12 cells.
  std::string text = o.Content ? Sanitize(o.Content->Text) : o.Note;
  if (!TrimSpace(text).empty()) {
    if (o.Content)
      lines = ui::Wrap(text, a.textWidth() - 12);
    else
      lines.push_back(text);
  }
  if (!o.Content) return lines;
  for (const e2e::FileRef& f : o.Content->Files) {
    // Every file joins received(), so its /save number is its place across the whole conversation,
    // not within this message: the second file of the third message may be f5.
    received().push_back(f);
    if (isImage(f.Name)) images.push_back(f);
    lines.push_back(s.Icon(ui::Icon::link) + "  " + SanitizeLine(f.Name) + " " + s.Dim("· " + humanSize(f.Size)) + "  " +
                    s.Accent(fmt::format("/save f{}", received().size())));
  }
  return lines;
}

// The last three pictures of a conversation under it, oldest first. A picture
// that cannot be fetched, opened or decoded is left out without a word.
void showImages(App& a, const std::vector<e2e::FileRef>& images) {
  if (a.Mode() == "off") return;
  // At least 8 rows, otherwise the screen height less 6: a 40-row terminal gives 34.
  const int rows = std::max(a.Size().second - 6, 8);
  // Starts three from the end: with five pictures, i runs from 2 to 4.
  for (size_t i = images.size() > 3 ? images.size() - 3 : 0; i < images.size(); ++i) {
    const e2e::FileRef& f = images[i];
    auto sealed = a.session.API->DownloadFile(f.ID);
    if (!sealed) continue;
    auto plain = e2e::OpenFile(*sealed, f.Key);
    if (!plain) continue;
    auto picture = render::Decode(*plain);
    if (!picture) continue;
    a.Print(std::string(indent) + a.S.Dim(SanitizeLine(f.Name)) + "\n");
    printImage(a, *picture, a.mediaWidth(), rows, static_cast<int>(indent.size()));
    a.Print("\n");
  }
}

// Prints the header and key line, the messages with the pins loaded once, then writes the file
// list to files.json (a failed write is ignored), shows the pictures and a hint.
Status conversation(App& a, const std::string& name, const e2e::KeyPair& pair, const api::KeyInfo& info) {
  auto history = a.session.API->History(name, std::nullopt);
  if (!history) return history.error();
  const ui::Style& s = a.S;
  const std::string who = SanitizeLine(name);
  header(a, "🔒 @" + who);
  std::string theirs = info.Key.empty() ? "no key yet" : "their key " + prettyShort(e2e::Fingerprint(info.Key));
  a.Info("end-to-end encrypted · {} · /keys verify @{}", theirs, who);
  a.Print("\n");
  if (history->Messages.empty()) a.Info("No messages yet. /dm @{} <text>", who);

  e2e::Pins pins = e2e::LoadPins(a.ctx().Dir, a.session.Config.Host());
  received().clear();
  std::vector<e2e::FileRef> images;
  std::string lastDay;
  const std::string theirColumn = pad("@" + ui::Truncate(who, 9), 10);
  // Walks the list from its end to its start, printing a day rule each time the local day changes.
  for (auto m = history->Messages.rbegin(); m != history->Messages.rend(); ++m) {
    std::string today = day(m->Created);
    if (today != lastDay) a.Printf("  {}\n", s.Dim("── " + today + " ──"));
    lastDay = today;
    Opened o = openContent(a, *m, pair, pins, name, info.Key);
    bool mine = m->Sender == a.session.Config.UserID;
    std::string column = mine ? s.Accent(pad("you", 10)) : s.Color(ui::Role::accent, theirColumn);
    std::vector<std::string> lines = messageLines(a, o, images);
    a.Printf("  {} {} {}\n", s.Dim(clock(m->Created)), column, lines.empty() ? "" : lines[0]);
    // Continuation lines are indented 17 spaces: the 5 of the clock, a space, the 10 of the name
    // column and a space.
    for (size_t i = 1; i < lines.size(); ++i) a.Printf("  {}{}\n", std::string(5 + 1 + 10 + 1, ' '), lines[i]);
  }
  (void)WriteFileAtomic(filesPath(a), e2e::EncodeFileRefs(received()), 0600, 0700);
  a.Print("\n");
  showImages(a, images);

  if (history->CanWrite)
    a.Info("/dm @{} <text> to answer", who);
  else
    a.Info("@{} does not follow you : you can answer once they write to you", who);
  a.unread.At = 0;
  return Ok();
}

// Seals and uploads one file for `to`.
Result<e2e::FileRef> sendFile(App& a, const std::string& to, const std::string& path) {
  // Reads the whole file into memory; SealFile gives the sealed data and its key, and the plain
  // SHA-256 travels with the reference so that cmdSave on the other side can check it.
  auto data = ReadFile(path);
  if (!data) return Error(fmt::format("cannot read {}", SanitizeLine(path)));
  auto sealed = e2e::SealFile(*data);
  if (!sealed) return sealed.error();
  e2e::FileRef f;
  f.Key = sealed->second;
  f.Name = fs::path(path).filename().string();
  f.Size = static_cast<int64_t>(data->size());
  f.SHA256 = e2e::Sha256Hex(*data);
  a.Printf("   {} {} ({})…", a.S.Dim("sending"), SanitizeLine(f.Name), humanSize(f.Size));
  a.Flush();
  auto id = a.session.API->UploadFile(to, std::move(sealed->first));
  a.Print("\r\x1b[2K");
  if (!id) return id.error();
  f.ID = *id;
  return f;
}

Status send(App& a, const std::string& name, const e2e::KeyPair& pair, const api::KeyInfo& info,
            const std::string& text, const std::vector<std::string>& paths) {
  const std::string who = SanitizeLine(name);
  // Both checks come before any upload, so a recipient without a key, or who cannot be written to,
  // costs no transfer.
  if (info.Key.empty())
    return Error(fmt::format("@{} has no messages key yet : they need to log in with a recent Quoll", who));
  if (!info.CanWrite)
    return Error(fmt::format("@{} does not follow you : you can write once they follow you or write to you", who));
  std::vector<e2e::FileRef> refs;
  // Files are sent one at a time before the text is sealed; the first failure stops the send and
  // returns its error.
  for (const std::string& path : paths) {
    auto f = sendFile(a, name, path);
    if (!f) return f.error();
    refs.push_back(std::move(*f));
  }
  auto box = pair.SealContent(text, refs, info.Key);
  if (!box) return box.error();
  auto sent = a.session.API->SendMessage(name, box->Box, box->Nonce, pair.Fingerprint(), e2e::Fingerprint(info.Key));
  if (!sent) {
    const api::ServerError* se = api::AsServerError(sent.error());
    // When the sender fingerprint the server names is this device's, the recipient's key changed
    // and sending again is advised; otherwise the server holds another of this user's device keys.
    if (se && se->Code == "key_changed") {
      auto fp = se->Extra.find("sender_fp");
      if (fp != se->Extra.end() && fp->is_string() && fp->get<std::string>() == pair.Fingerprint())
        return Error(fmt::format("the key of @{} changed in the meantime : send it again", who));
      return Error("the server holds the key of another of your devices : /keys reset to write from here");
    }
    return sent.error();
  }
  a.Printf("  {} {} {}\n", a.S.Accent("✓"), a.S.Dim("🔒 sent to"), a.S.Bold("@" + who));
  return Ok();
}

}  // namespace

// This user's side is the sender's fingerprint when the message is mine, else the recipient's, and
// must be this device's. The other key comes from the pins for `name` by fingerprint, else the
// current key if its fingerprint matches; neither gives the older-key note.
Opened openContent(const App& a, const api::Message& m, const e2e::KeyPair& pair, const e2e::Pins& pins,
                   std::string_view name, std::string_view key) {
  const ui::Style& s = a.S;
  bool mine = m.Sender == a.session.Config.UserID;
  const std::string& own = mine ? m.SenderFP : m.RecipientFP;
  const std::string& other = mine ? m.RecipientFP : m.SenderFP;
  const std::string lock = s.Icon(ui::Icon::lock);
  if (own != pair.Fingerprint()) return {std::nullopt, s.Dim(s.Italic(lock + "  sealed for another of your devices"))};
  std::string otherKey;
  if (auto pin = pins.Users.find(std::string(name)); pin != pins.Users.end()) {
    if (auto known = pin->second.Known.find(other); known != pin->second.Known.end()) otherKey = known->second;
  }
  if (otherKey.empty() && !key.empty() && e2e::Fingerprint(key) == other) otherKey = key;
  if (otherKey.empty())
    return {std::nullopt, s.Dim(s.Italic(lock + "  sealed with an older key of @" + SanitizeLine(name)))};
  auto content = pair.OpenContent(m.Box, m.Nonce, otherKey);
  // A box that does not open shows the error text as the note, in the error style.
  if (!content) return {std::nullopt, s.Error(lock + "  " + content.error().text)};
  return {std::move(*content), {}};
}

// The text is flattened to one line. With files a link tail follows; when both fit the tail is
// dimmed, otherwise the whole is cut plain: "a rather long text" with two files at width 12 gives
// "a rather lo…".
std::string open(const App& a, const api::Message& m, const e2e::KeyPair& pair, const e2e::Pins& pins,
                 std::string_view name, std::string_view key, int width) {
  Opened o = openContent(a, m, pair, pins, name, key);
  if (!o.Content) return o.Note;
  std::string text(TrimSpace(SanitizeLine(o.Content->Text)));
  if (o.Content->Files.empty()) return ui::Truncate(text, width);
  std::string tail = a.S.Icon(ui::Icon::link) + " " + files(o.Content->Files.size());
  std::string whole = text.empty() ? tail : text + " " + tail;
  if (CellWidth(whole) > width) return ui::Truncate(whole, width);
  return (text.empty() ? "" : text + " ") + a.S.Dim(tail);
}

bool isImage(std::string_view name) {
  // Only the part after the last slash or backslash counts, so "pic.png/readme" is no image; the
  // extension runs from its last dot.
  size_t slash = name.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext = ToLower(base.substr(dot));
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif";
}

// copied marks how much text has gone into rest. In "a --file 'b c' d" the option at 2 copies "a",
// jumps to 14 past the closing quote, then " d" follows: "a d".
std::pair<std::string, std::vector<std::string>> takeFiles(std::string_view text) {
  std::string rest;
  std::vector<std::string> paths;
  size_t copied = 0;
  for (size_t i = 0; i < text.size();) {
    // Options count only at the start of the text or after a blank, so "x--file a.txt" stays as
    // text.
    bool start = i == 0 || blank(text[i - 1]);
    auto option = start ? fileOptionAt(text, i) : std::nullopt;
    if (!option) {
      ++i;
      continue;
    }
    // The white space before the option goes with it.
    size_t from = i > 0 ? i - 1 : 0;
    if (from >= copied) rest.append(text.substr(copied, from - copied));
    paths.push_back(unquote(option->second));
    copied = i = option->first;
  }
  rest.append(text.substr(std::min(copied, text.size())));
  return {std::string(TrimSpace(rest)), std::move(paths)};
}

Status cmdDM(App& a, const Call& c) {
  if (auto err = a.requireLogin()) return err;
  std::string name = username(c.Arg(0));
  if (name.empty()) return runAs(a, "inbox", {}, c);
  if (name == a.self()) return Error("you cannot write to yourself");
  std::string_view raw = c.Raw;
  // The first argument is cut off the raw text only when the text starts with it; --file options
  // are taken out before line breaks and emoji are applied to the rest.
  if (StartsWith(raw, c.Arg(0))) raw.remove_prefix(c.Arg(0).size());
  auto [rest, paths] = takeFiles(TrimSpace(raw));
  std::string text = emoji::Replace(withBreaks(rest));

  // Keys and peer are fetched before deciding, since reading and sending both need them: no text
  // and no file open the conversation, anything else sends.
  auto pair = keys(a);
  if (!pair) return pair.error();
  auto info = peer(a, name);
  if (!info) return info.error();
  if (text.empty() && paths.empty()) return conversation(a, name, *pair, *info);
  return send(a, name, *pair, *info, text, paths);
}

Status cmdInbox(App& a, const Call&) {
  if (auto err = a.requireLogin()) return err;
  auto inbox = a.session.API->Inbox();
  if (!inbox) return inbox.error();
  const ui::Style& s = a.S;
  header(a, "Messages");
  if (inbox->Conversations.empty()) {
    a.Info("No conversation yet. /dm @name <text> (they need to follow you)");
    return Ok();
  }
  auto pair = keys(a);
  if (!pair) return pair.error();
  e2e::Pins pins = e2e::LoadPins(a.ctx().Dir, a.session.Config.Host());
  for (const api::Conversation& conv : inbox->Conversations) {
    const api::User& with = conv.With;
    a.known.insert("@" + with.Username);
    std::string preview;
    if (conv.Last) {
      if (!with.Key.empty()) (void)pins.Check(with.Username, with.Key);
      bool mine = conv.Last->Sender == a.session.Config.UserID;
      preview = (mine ? s.Dim("you: ") : "") + open(a, *conv.Last, *pair, pins, with.Username, with.Key, 50);
    }
    // Unread conversations show "●" and the count, the others two blanks in its place.
    std::string mark = conv.Unread > 0 ? s.Accent(fmt::format("●{}", conv.Unread)) : "  ";
    std::string display = SanitizeLine(with.Name.empty() ? with.Username : with.Name);
    a.Printf("  {} {} {}  {} {}\n", mark, s.Bold(display), s.Dim("@" + SanitizeLine(with.Username)), preview,
             s.Dim("· " + ui::Ago(conv.Updated, a.Now())));
  }
  a.Print("\n");
  a.Info("/dm @name to open a conversation");
  return Ok();
}

Status cmdSave(App& a, const Call& c) {
  if (auto err = a.requireLogin()) return err;
  std::vector<e2e::FileRef>& list = received();
  if (list.empty()) {
    // After a restart the list is read back from files.json; a file that cannot be read or decoded
    // leaves it empty.
    if (auto data = ReadFile(filesPath(a))) list = e2e::DecodeFileRefs(*data).value_or(std::vector<e2e::FileRef>{});
  }
  const std::string first = c.Arg(0);
  std::string_view typed = first;
  if (StartsWith(typed, "f")) typed.remove_prefix(1);
  size_t n = 0;
  // Accepts "f3" or "3": nine digits at most, so stoul cannot overflow, and n must fall within 1
  // to the list size.
  bool number = !typed.empty() && typed.size() < 10 && typed.find_first_not_of("0123456789") == std::string_view::npos;
  if (number) n = std::stoul(std::string(typed));
  if (!number || n < 1 || n > list.size()) return Error("which file ? open the conversation (/dm @name), then /save f1");
  const e2e::FileRef& ref = list[n - 1];

  fs::path folder = c.Arg(1);
  // Without a folder, files go to Downloads/quoll under HOME, or under USERPROFILE when HOME is
  // unset.
  if (folder.empty()) {
    std::string home = a.ctx().Env("HOME");
    if (home.empty()) home = a.ctx().Env("USERPROFILE");  // Windows
    folder = fs::path(home) / "Downloads" / "quoll";
  }
  auto sealed = a.session.API->DownloadFile(ref.ID);
  if (!sealed) return sealed.error();
  auto plain = e2e::OpenFile(*sealed, ref.Key);
  if (!plain) return plain.error();
  if (!ref.SHA256.empty() && e2e::Sha256Hex(*plain) != ref.SHA256)
    return Error("the file does not match what was sent : not saved");
  // The name comes from the other party: only its base name, inside the folder.
  auto base = SafeBaseName(ref.Name);
  if (!base) return Error(base.error().text + " : not saved");
  if (auto err = MakeDirs(folder, 0755)) return err;
  fs::path target = folder / *base;
  if (auto err = WriteFileAtomic(target, *plain, 0644, 0755)) return err;
  a.Done("Saved {}", SanitizeLine(target.string()));
  return Ok();
}

}  // namespace quoll::app
