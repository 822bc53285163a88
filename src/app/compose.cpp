// Publishing: composer, uploads, the pipeline of a post, and the commands
// /post, /reply, /quote and /attach that stand on it.
#include "app/compose.h"

#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "api/client.h"
#include "app/app.h"
#include "app/card.h"
#include "app/commands.h"
#include "app/gifs.h"
#include "app/media.h"
#include "app/signing.h"
#include "archive/archive.h"
#include "base/text.h"
#include "device/device.h"
#include "emoji/emoji.h"
#include "term/editor.h"
#include "ui/text.h"

namespace quoll::app {
namespace fs = std::filesystem;

namespace {

// /reply and /quote: the post named first, and the draft of the rest.
struct Answer {
  int64_t post = 0;
  draft d;
};
// The post named first is looked up before the draft is parsed, so an unknown post fails with the
// draft unparsed; the draft is the raw text after that argument, parsed at the App's current time.
Result<Answer> answer(App& a, const Call& c) {
  auto id = a.post(c, 0);
  if (!id) return id.error();
  auto d = parseDraft(afterFirst(c), a.Now());
  if (!d) return d.error();
  return Answer{*id, std::move(*d)};
}

}  // namespace

// Removes the first argument only when the raw text starts with exactly it; otherwise the whole
// raw text comes back, trimmed. Raw "42 nice one" with Arg(0) "42" gives "nice one".
std::string afterFirst(const Call& c) {
  std::string_view raw = c.Raw;
  const std::string first = c.Arg(0);
  if (!first.empty() && StartsWith(raw, first)) raw.remove_prefix(first.size());
  return std::string(TrimSpace(raw));
}

std::string weekdayTime(int64_t t) {
  // English names indexed by tm_wday and tm_mon, so the result ignores the locale; the day of the
  // month is unpadded and the time padded, as in "Mon Jan 3 09:05".
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return fmt::format("{} {} {} {:02}:{:02}", days[tm.tm_wday], months[tm.tm_mon], tm.tm_mday, tm.tm_hour,
                     tm.tm_min);
}

// Without a terminal it returns at once. The ending empty line is not kept, and an empty first
// line gives ("", true), which callers tell apart from a cancel.
std::pair<std::string, bool> compose(App& a, std::string_view prompt) {
  if (!a.Interactive()) return {"", false};
  a.Print("  " + a.S.Dim(std::string(prompt) + " · an empty line sends it, Ctrl+C cancels") + "\n");
  term::Editor editor;
  if (a.ctx().Console) editor.console = a.ctx().Console;
  const std::string linePrompt = "  " + a.S.Accent("│ ");
  std::string text;
  for (;;) {
    auto line = editor.ReadLine(linePrompt);
    // When the editor gives no line, everything typed so far is dropped and the composition counts
    // as cancelled.
    if (!line) return {"", false};
    if (line->empty()) return {std::string(TrimSpace(text)), true};
    if (!text.empty()) text += '\n';
    text += *line;
  }
}

Result<std::string> fileHash(const fs::path& path) { return device::Sha256File(path); }

// Stops at the first file that cannot be sized or uploaded and returns its error; the ids of files
// uploaded before it are not returned.
Result<std::vector<int64_t>> upload(App& a, const std::vector<std::string>& paths) {
  std::vector<int64_t> ids;
  for (const std::string& typed : paths) {
    const std::string path = unquote(typed);
    std::error_code ec;
    auto bytes = fs::file_size(path, ec);
    if (ec) return Error("cannot read " + path);
    const std::string name = SanitizeLine(fs::path(path).filename().string());
    a.Print(fmt::format("  {} {} ({})…", a.S.Dim("uploading"), name, size(static_cast<int64_t>(bytes))));
    a.Flush();
    auto media = a.session.API->Upload(path, "");
    a.Print("\r\x1b[2K");
    if (!media) return Error(fmt::format("{} : {}", name, media.error().text), media.error().detail);
    a.Done("{} {}", name, a.S.Dim(mediaLabel(a, *media)));
    ids.push_back(media->ID);
  }
  return ids;
}

// Emoji are replaced before hashing and signing, so the signature covers the text as sent; every
// file is hashed before any upload, so an unreadable one stops the post with nothing uploaded.
Result<api::Created> publish(App& a, draft& d) {
  if (Status err = a.requireLogin()) return *err;
  d.Text = emoji::Replace(d.Text);
  if (d.Poll)
    for (auto& option : d.Poll->Options) option = emoji::Replace(option);

  std::vector<std::string> files;
  for (const auto& f : d.Files) files.push_back(unquote(f));
  for (const auto& f : a.attachments) files.push_back(unquote(f));
  std::vector<std::string> hashes;
  for (const auto& f : files) {
    auto h = fileHash(f);
    if (!h) return Error("cannot read " + f);
    hashes.push_back(*h);
  }
  auto ids = upload(a, files);
  if (!ids) return ids.error();
  // The GIF comes after the uploads, with its hash, so ids and hashes keep the same order.
  if (!d.GIF.empty()) {
    auto g = gif(a, d.GIF);
    if (!g) return g.error();
    ids->push_back(g->ID);
    hashes.push_back(g->SHA256);
  }

  api::NewPost post;
  post.Text = d.Text;
  post.Media = *ids;
  post.ReplyTo = d.ReplyTo;
  post.QuoteOf = d.QuoteOf;
  post.Poll = d.Poll;
  post.At = d.At;
  // A device that cannot be loaded or registered leaves the post unsigned.
  if (auto keys = device(a)) {
    post.SignedAt = a.Now();
    post.Device = keys->Fingerprint();
    device::Fields signed_{a.session.Config.UserID, d.ReplyTo, d.QuoteOf, hashes, {}, post.SignedAt,
                           device::Clean(d.Text)};
    if (d.Poll) signed_.Poll = d.Poll->Options;
    post.Signature = keys->Sign(device::Message(signed_));
  }

  auto created = a.session.API->Publish(post);
  if (!created) return created.error();
  // Attachments are cleared only once the server accepted the post; any earlier failure keeps them
  // for the next try.
  a.attachments.clear();
  if (created->Signature == "invalid")
    a.Warn("the server did not accept the signature of this device : the post shows unsigned");
  // Archiving needs a created, not scheduled, post and a local file, so a GIF alone is not
  // archived; a failure only warns.
  if (created->Post && !files.empty()) {
    if (Status err = archive::Save(a.ctx().Dir, a.session.Config.Host(), created->Post->ID, d.Text, files))
      a.Warn("could not archive the media : {}", err->text);
  }
  return created;
}

void published(App& a, const api::Created& c, std::string_view verb) {
  if (c.Scheduled) {
    a.Done("Scheduled for {} {}", weekdayTime(c.Scheduled->At), a.S.Dim("· /scheduled to see or cancel"));
    return;
  }
  if (!c.Post) return;
  a.Done("{} {}", verb, a.S.Dim(SanitizeLine(c.Post->URL)));
  a.Print("\n");
  printPost(a, *c.Post);
  a.refs.Save();
}

Status cmdPost(App& a, const Call& c) {
  auto d = parseDraft(c.Raw, a.Now());
  if (!d) return d.error();
  // The composer opens only when the command gave no text, files, session attachments or GIF.
  if (d->Text.empty() && d->Files.empty() && a.attachments.empty() && d->GIF.empty()) {
    auto [text, ok] = compose(a, "New post");
    if (!ok || text.empty()) return Error("nothing posted");
    d->Text = text;
  }
  auto created = publish(a, *d);
  if (!created) return created.error();
  published(a, *created, "Posted");
  return Ok();
}

Status cmdReply(App& a, const Call& c) {
  auto r = answer(a, c);
  if (!r) return r.error();
  draft& d = r->d;
  // Only text and files are checked here, so a GIF or session attachments alone still open the
  // composer.
  if (d.Text.empty() && d.Files.empty()) {
    auto [text, ok] = compose(a, "Reply");
    if (!ok || text.empty()) return Error("nothing sent");
    d.Text = text;
  }
  d.ReplyTo = r->post;
  auto created = publish(a, d);
  if (!created) return created.error();
  published(a, *created, "Replied");
  return Ok();
}

Status cmdQuote(App& a, const Call& c) {
  auto r = answer(a, c);
  if (!r) return r.error();
  draft& d = r->d;
  // An empty comment quotes without text; only a cancelled composer stops.
  if (d.Text.empty() && d.Files.empty() && a.Interactive()) {
    auto [text, ok] = compose(a, "Your comment (empty : quote without text)");
    if (!ok) return Error("nothing sent");
    d.Text = text;
  }
  d.QuoteOf = r->post;
  auto created = publish(a, d);
  if (!created) return created.error();
  published(a, *created, "Quoted");
  return Ok();
}

Status cmdAttach(App& a, const Call& c) {
  if (c.Arg(0) == "clear" || c.Arg(0) == "none") {
    a.attachments.clear();
    a.Done("No attachment");
    return Ok();
  }
  if (c.Args.empty()) {
    if (a.attachments.empty()) a.Info("No attachment. /attach <file>, then /post <text>");
    for (const auto& f : a.attachments) a.Info("attached : {}", SanitizeLine(f));
    return Ok();
  }
  for (const auto& f : c.Args) {
    std::error_code ec;
    (void)fs::file_size(unquote(f), ec);
    // The first unreadable path stops the command, but paths accepted earlier in this call stay
    // attached, as typed.
    if (ec) return Error("cannot read " + f);
    a.attachments.push_back(f);
  }
  // The count covers all attachments, not only this call's: two earlier plus one now counts three.
  size_t n = a.attachments.size();
  a.Done("{} attached to your next post",
         n == 1 ? std::string("1 file") : ui::Count(static_cast<int64_t>(n)) + " files");
  return Ok();
}

}  // namespace quoll::app
