/*
 * Holds the state one command run works on: the session with its config, the post numbers, the
 * history, the picture store and the terminal's capabilities. New loads these, then detect derives
 * the style from the config, so the order matters. Output goes through the context's writer: the
 * message-line helpers format into it, and Fail turns an expired session into a hint. Smaller
 * helpers throttle unread counts, send events in the background, ask questions and size text and
 * media.
 */
#include "app/app.h"

#include <algorithm>

#include "api/client.h"
#include "app/commands.h"
#include "base/text.h"
#include "media/cache.h"
#include "render/render.h"
#include "term/editor.h"
#include "term/term.h"

namespace quoll::app {

const Error ErrQuit = Sentinel("quit");

App::App(Context ctx) : ctx_(std::move(ctx)) {}
App::~App() = default;

std::unique_ptr<App> App::New(Context ctx) {
  // The config is loaded, honouring QUOLL_SERVER, before Connect, which uses it. detect runs last
  // because it reads the config's media, colour, cell and icon settings.
  std::unique_ptr<App> a(new App(std::move(ctx)));
  a->session.Config = config::Load(a->ctx_.Dir, a->ctx_.Env("QUOLL_SERVER"));
  a->session.Connect();
  a->refs = LoadRefs(a->ctx_.Dir);
  a->lists.history = loadHistory(a->ctx_.Dir);
  a->pictures = std::make_shared<media::Store>();
  a->detect();
  return a;
}

Status App::Run(std::string_view line) { return dispatch(*this, line); }

void App::detect() {
  const config::Config& c = session.Config;
  Caps = term::DetectFromSettings({c.Media, c.Color, c.Cell}, ctx_.Terminal);
  S.True = Caps.TrueColor;
  S.Theme = c.Theme;
  S.Nerd = c.Icons == "nerd";
  // NO_COLOR and TERM decide whether colour is used at all; TrueColor only picks how colours are
  // written.
  S.Colors = ui::ColorsAllowed(ctx_.Env("NO_COLOR"), ctx_.Env("TERM"));
}

std::string App::Mode() const {
  return term::ImageMode(session.Config.Media, Caps, ctx_.Terminal.outputIsTerminal());
}

std::unique_ptr<render::Renderer> App::Renderer() const {
  // When the terminal did not report its cell size, a 10×20 pixel cell is assumed.
  bool measured = Caps.CellW >= 1 && Caps.CellH >= 1;
  return render::New(Mode(), {Caps.TrueColor, measured ? Caps.CellW : 10, measured ? Caps.CellH : 20});
}

void App::Print(std::string_view s) { ctx_.Write(s); }

void App::Flush() {
  if (ctx_.Flush) ctx_.Flush();
}

void App::InfoLine(std::string_view msg) { Print(fmt::format("   {}\n", S.Dim(std::string(msg)))); }

void App::DoneLine(std::string_view msg) {
  Print(fmt::format("   {}  {}\n", S.Accent(S.Icon(ui::Icon::check)), msg));
}

void App::WarnLine(std::string_view msg) { Print(fmt::format("   {}  {}\n", S.Accent("!"), msg)); }

void App::Fail(const Error& err) {
  std::string text = err.text;
  // A 401 while logged in means the stored session was refused, so the raw server text is replaced
  // by a hint to log in again. Logged out, a 401 is shown as it came.
  if (const auto* se = api::AsServerError(err); se && se->Status == 401 && session.LoggedIn())
    text = "Your session expired : log in again with /login";
  Print(fmt::format("   {}  {}\n", S.Error(S.Icon(ui::Icon::close)), text));
}

Status App::requireLogin() const {
  if (session.LoggedIn()) return Ok();
  return Error("you are not logged in : /login or /register first");
}

void App::SaveConfig() {
  if (Status err = session.Config.Save()) Warn("could not save the session : {}", err->text);
}

void App::refreshUnread(bool force) {
  if (!session.LoggedIn()) return;
  int64_t now = Now();
  // Fetches at most once per 20 seconds unless forced or never fetched (At 0). With At 100: now
  // 115 skips and now 120 fetches. At is set before the call, so a failed Me() also waits out the
  // 20 seconds.
  if (!force && unread.At != 0 && now - unread.At < 20) return;
  unread.At = now;
  auto me = session.API->Me();
  if (!me) return;
  unread.Notifications = me->Unread.Notifications;
  unread.Messages = me->Unread.Messages;
}

void App::signal(std::string_view kind, const std::vector<int64_t>& ids) {
  if (!session.LoggedIn() || ids.empty()) return;
  std::vector<api::Event> events;
  events.reserve(ids.size());
  for (int64_t id : ids) events.push_back(api::Event{id, std::string(kind)});
  // The task captures its own handle to the client and owns the events, so it does not depend on
  // the caller's vector. Its status is dropped by background.
  background([client = session.API, events = std::move(events)] { return client->Events(events); });
}

void App::background(std::function<Status()> op) {
  tasks.Run([op = std::move(op)] { (void)op(); });
}

void App::Wait() { tasks.Wait(std::chrono::seconds(3)); }

bool App::confirm(std::string_view question) {
  if (!Interactive()) return false;
  auto answer = ask(fmt::format("  {} {}", question, S.Dim("(y/N) ")));
  if (!answer) return false;
  std::string word = ToLower(*answer);
  // Only y, yes, o or oui in any case count as yes. An empty answer, a read error or a run without
  // a terminal means no.
  return word == "y" || word == "yes" || word == "o" || word == "oui";
}

Result<std::string> App::ask(std::string_view prompt) {
  term::Editor e;
  if (ctx_.Console) e.console = ctx_.Console;
  auto line = e.ReadLine(prompt);
  if (!line) return line.error();
  return std::string(TrimSpace(*line));
}

Result<int64_t> App::post(const Call& c, size_t i) const { return refs.Resolve(c.Arg(i)); }

// Leaves 13 columns for the margin, capped at 72: 80 columns give 67.
int App::textWidth() const { return std::min(Size().first - 13, 72); }

int App::mediaWidth() const {
  int cols = Size().first;
  int64_t setting = session.Config.Width;
  int w = static_cast<int>(setting);
  // Setting 0 or below is automatic: under 70 columns it is cols − 11, else 48. The result never
  // exceeds cols − 10 and never drops below 8. Example: 60 columns, setting 0 → 49, within the cap
  // of 50. Setting 200 at 80 columns → 70.
  if (setting <= 0) w = cols < 70 ? cols - 11 : 48;
  if (setting > 100000) w = 100000;
  w = std::min(w, cols - 10);
  return std::max(w, 8);
}

std::string username(std::string_view text) {
  std::string_view s = TrimSpace(text);
  if (!s.empty() && s.front() == '@') s.remove_prefix(1);
  return ToLower(s);
}

std::string withBreaks(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only the two characters backslash and "n" become a line break: "a\nb" typed literally gives
    // two lines. A trailing lone backslash is kept as it is.
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace quoll::app
