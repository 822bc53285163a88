// Building the App, the server client, the terminal's capabilities, and the
// services that need the server: unread counts, reading events, Fail.
#include "api/client.h"
#include "app/app.h"
#include "app/history.h"
#include "app/refs.h"
#include "base/text.h"
#include "term/editor.h"

namespace quoll::app {

App::App() = default;
App::~App() = default;

std::unique_ptr<App> App::New() {
  term::Setup();
  std::unique_ptr<App> a(new App());
  a->Config = config::Load();
  a->resetClient();
  a->refs = std::make_unique<Refs>(LoadRefs());
  a->history = std::make_unique<History>(loadHistory());
  a->detect();
  return a;
}

void App::resetClient() {
  std::string base = Config.Server;
  while (!base.empty() && base.back() == '/') base.pop_back();
  API = std::make_shared<api::Client>(base, Config.Token);
}

void App::detect() {
  Caps = term::DetectFromSettings({Config.Media, Config.Color, Config.Cell});
  S.True = Caps.TrueColor;
  S.Theme = Config.Theme;
  S.Nerd = Config.Icons == "nerd";
  S.Colors = ui::ColorsAllowed();
}

std::string App::Mode() const { return term::ImageMode(Config.Media, Caps, term::OutputIsTerminal()); }

void App::Fail(const Error& err) {
  std::string text = err.text;
  if (const auto* se = api::AsServerError(err); se && se->Status == 401 && Config.LoggedIn())
    text = "Your session expired : log in again with /login";
  Print(fmt::format("   {}  {}\n", S.Error(S.Icon("close")), text));
}

void App::refreshUnread(bool force) {
  if (!Config.LoggedIn()) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && unreadAt != std::chrono::steady_clock::time_point{} && now - unreadAt < std::chrono::seconds(20))
    return;
  unreadAt = now;
  auto me = API->Me();
  if (!me) return;
  unread[0] = me->Unread.Notifications;
  unread[1] = me->Unread.Messages;
}

void App::signal(std::string_view kind, const std::vector<int64_t>& ids) {
  if (!Config.LoggedIn() || ids.empty()) return;
  std::vector<api::Event> events;
  events.reserve(ids.size());
  for (int64_t id : ids) events.push_back(api::Event{id, std::string(kind)});
  background([client = API, events = std::move(events)] { return client->Events(events); });
}

std::string App::ask(std::string_view prompt) {
  term::Editor e;
  auto line = e.ReadLine(prompt);
  if (!line) return "";
  return std::string(TrimSpace(*line));
}

}  // namespace quoll::app
