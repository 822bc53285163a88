// /poll, /vote, /compose and /scheduled, on the publishing pipeline of
// compose.cpp.
#include "app/threads.h"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "api/client.h"
#include "app/app.h"
#include "app/card.h"
#include "app/commands.h"
#include "app/compose.h"
#include "app/lists.h"
#include "base/files.h"
#include "base/text.h"
#include "term/editor.h"
#include "ui/text.h"
#include "ui/when.h"

namespace quoll::app {
namespace {

// Newline is not among these: splitThread has cut the text at '\n' already, so only the '\r' of a
// CRLF line and other spaces remain to be trimmed.
bool blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v'; }

// A line made only of three or more dashes, with white space around them.
bool separator(std::string_view line) {
  size_t b = 0, e = line.size();
  while (b < e && blank(line[b])) ++b;
  while (e > b && blank(line[e - 1])) --e;
  // After trimming, "  ----------  " leaves ten dashes and is a separator; "--" leaves two and
  // stays text.
  if (e - b < 3) return false;
  for (size_t i = b; i < e; ++i)
    if (line[i] != '-') return false;
  return true;
}

// A decimal integer and nothing else; none when it does not fit.
std::optional<int64_t> decimal(std::string_view s) {
  int64_t v = 0;
  if (s.empty()) return std::nullopt;
  // from_chars takes a leading '-' but no '+' or spaces, and reports out of range for
  // "99999999999999999999", which gives none here, as does "2h", whose parse stops before the end.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The typed lines of a thread: two empty lines in a row end it.
Result<std::string> typedThread(App& a) {
  a.Print("   " + a.S.Dim("A thread : write the posts one after the other, a line --- between two, an empty "
                          "line twice to publish") +
          "\n");
  term::Editor editor;
  if (a.ctx().Console) editor.console = a.ctx().Console;
  const std::string prompt = "   " + a.S.Accent("│ ");
  std::vector<std::string> lines;
  for (;;) {
    auto line = editor.ReadLine(prompt);
    // When the editor gives no line, the lines typed so far are dropped and nothing is posted.
    if (!line) return Error("nothing posted");
    // An empty line ends the input only when the line before it is empty too; that first empty
    // line is dropped and the second is never kept, so the lines "a", "", "" give the text "a\n".
    if (line->empty() && !lines.empty() && lines.back().empty()) {
      lines.pop_back();
      break;
    }
    lines.push_back(*line);
  }
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

Result<std::string> threadText(App& a, const Call& c) {
  auto [rest, file] = flag(fileOption(), c.Raw);
  // The text comes from the file when one is named, else from the rest of the command, and only an
  // interactive session is asked to type it.
  if (!file.empty()) {
    auto content = ReadFile(unquote(file));
    if (!content) return Error("cannot read " + file);
    return *content;
  }
  if (!TrimSpace(rest).empty()) return lineFeeds(rest);
  if (!a.Interactive()) return Error("/compose --file thread.md, the posts split by a line ---");
  return typedThread(a);
}

}  // namespace

std::vector<std::string> splitThread(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  auto close = [&] {
    std::string_view t = TrimSpace(piece);
    if (!t.empty()) pieces.emplace_back(t);
    piece.clear();
  };
  size_t pos = 0;
  // The loop runs once more at pos == size, so text after the last newline, or an empty text,
  // still becomes a line; a text ending in '\n' yields a final empty line there.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (separator(line)) {
      close();
    } else {
      piece.append(line);
      piece += '\n';
    }
    pos = end + 1;
  }
  close();
  return pieces;
}

int64_t pollHours(std::string_view value) { return decimal(value).value_or(24); }

Status cmdPoll(App& a, const Call& c) {
  // The hours option is taken out first, then the time option from what is left; the rest holds
  // the question and then the options, so at least two options are needed.
  auto [afterHours, hours] = flag(hoursOption(), c.Raw);
  auto [rest, when] = flag(timeOption(), afterHours);
  std::vector<std::string> args = Split(rest);
  if (args.size() < 3) return Error("/poll \"tabs or spaces ?\" tabs spaces [--hours 24]");
  draft d;
  d.Text = args[0];
  d.Poll = api::PollInput{std::vector<std::string>(args.begin() + 1, args.end()), pollHours(hours)};
  if (!when.empty()) {
    auto at = ui::parseTime(when, a.Now(), ui::LocalZone());
    if (!at) return at.error();
    d.At = *at;
  }
  auto created = publish(a, d);
  if (!created) return created.error();
  published(a, *created, "Poll posted");
  return Ok();
}

Status cmdVote(App& a, const Call& c) {
  if (Status err = a.requireLogin()) return err;
  auto id = a.post(c, 0);
  if (!id) return id.error();
  auto option = decimal(c.Arg(1));
  // Options are numbered from 1 on screen and sent from 0: "/vote 3 1" votes for index 0 of the
  // post numbered 3.
  if (!option || *option < 1) return Error("which option ? /vote 3 1");
  auto post = a.session.API->Vote(*id, *option - 1);
  if (!post) return post.error();
  a.Done("Voted");
  a.Print("\n");
  a.Print(pollBlock(a, *post));
  return Ok();
}

Status cmdCompose(App& a, const Call& c) {
  if (Status err = a.requireLogin()) return err;
  auto text = threadText(a, c);
  if (!text) return text.error();
  std::vector<std::string> pieces = splitThread(*text);
  if (pieces.empty()) return Error("nothing to post");
  if (pieces.size() > kThreadPosts) return Error("25 posts at most in a thread");
  // Every piece is read before the first is published: a piece that cannot
  // be read, or one that would wait for a time of its own (and leave the
  // next one nothing to answer), publishes nothing at all.
  std::vector<draft> drafts;
  for (const auto& piece : pieces) {
    auto d = parseDraft(piece, a.Now());
    if (!d) return d.error();
    if (d->At) return Error("a thread is published at once : --at works on single posts");
    drafts.push_back(std::move(*d));
  }
  const size_t n = drafts.size();
  std::optional<int64_t> previous, first;
  for (size_t j = 0; j < n; ++j) {
    // Each post answers the one published just before it and the first answers none; a later
    // failure leaves the earlier posts published, and the error names its place, as "post 3 of 5".
    drafts[j].ReplyTo = previous;
    auto created = publish(a, drafts[j]);
    // A reply to nothing would break the chain, so an answer without a post counts as a failure.
    if (created && !created->Post) created = Error("the server kept no post");
    if (!created) {
      a.Print("\r\x1b[2K");
      return Error(fmt::format("post {} of {} : {}", j + 1, n, created.error().text), created.error().detail);
    }
    previous = created->Post->ID;
    if (!first) first = previous;
    // The progress counter rewrites one line in place with a carriage return; "\x1b[2K" erases
    // that line before any message.
    a.Print(fmt::format("\r   {} {} / {}", a.S.Dim("posting the thread"), j + 1, n));
    a.Flush();
  }
  a.Print("\r\x1b[2K");
  a.Done("Thread of {} posted",
         n == 1 ? std::string("1 post") : ui::Count(static_cast<int64_t>(n)) + " posts");
  // The thread is then shown from its first post, through the thread command.
  return runAs(a, "thread", {"p" + std::to_string(*first)}, c);
}

Status cmdScheduled(App& a, const Call& c) {
  if (Status err = a.requireLogin()) return err;
  if (ToLower(c.Arg(0)) == "cancel") {
    std::string_view which = c.Args.size() > 1 ? std::string_view(c.Args[1]) : std::string_view();
    // Both "s3", as the list prints it, and "3" name scheduled post 3.
    if (!which.empty() && which[0] == 's') which.remove_prefix(1);
    auto id = decimal(which);
    if (!id || *id < 1) return Error("which one ? /scheduled cancel s3");
    if (Status err = a.session.API->CancelScheduled(*id)) return err;
    a.Done("Cancelled");
    return Ok();
  }
  auto list = a.session.API->Scheduled();
  if (!list) return list.error();
  const ui::Style& s = a.S;
  header(a, "Scheduled");
  if (list->empty()) {
    a.Info("Nothing scheduled. /post your text --at 18:00");
    return Ok();
  }
  const int64_t now = a.Now();
  for (const auto& p : *list) {
    std::string line = std::string(indent) + s.Accent(fmt::format("s{}", p.ID)) + "   " +
                       s.Color(ui::Role::text, weekdayTime(p.At)) + s.Dim("  in " + ui::In(p.At, now));
    if (p.Media > 0)
      line += s.Dim("  · " + (p.Media == 1 ? std::string("1 media") : ui::Count(p.Media) + " media"));
    if (!p.Error.empty()) line += "  " + s.Error(SanitizeLine(p.Error));
    a.Print(line + "\n");
    a.Print(std::string(indent) + s.Color(ui::Role::muted, ui::Truncate(SanitizeLine(p.Text), a.textWidth())) + "\n\n");
  }
  a.Info("/scheduled cancel s{}", list->front().ID);
  return Ok();
}

}  // namespace quoll::app
