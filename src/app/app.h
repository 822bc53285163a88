// The application object that every command works on, and the command records.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/result.h"
#include "config/config.h"
#include "term/term.h"
#include "ui/style.h"

namespace quoll::api {
class Client;
struct Event;
}  // namespace quoll::api
namespace quoll::term {
class Editor;
}

namespace quoll::app {

struct Refs;
struct History;

// Screen-full pausing state of the command being run.
struct Pager {
  int used = 4;
  bool stopped = false;
  int screens = 0;
};

// One invocation of a command.
struct Call {
  std::string Name;               // the command's name, also when an alias was typed
  std::vector<std::string> Args;  // the argument text split into words
  std::string Raw;                // the argument text itself, trimmed
  std::string Word = {};          // the command word as typed, lower case (name or alias)
  std::string Arg(size_t i) const { return i < Args.size() ? Args[i] : std::string(); }
};

class App;
using Handler = Status (*)(App&, const Call&);

// One row of the command table.
struct Command {
  std::string_view Name;
  std::vector<std::string_view> Aliases;
  std::string_view Usage;
  std::string_view Help;
  std::string_view Group;  // empty: not listed by help, not completed
  Handler Run;
};

// The error /quit returns: it ends the shell and makes a one-shot run exit 0.
Error ErrQuit();
bool IsQuit(const Status& s);

class App {
 public:
  // Builds the application object: console set-up, configuration, server
  // client, post references, list history, terminal detection. Never fails.
  static std::unique_ptr<App> New();
  ~App();

  config::Config Config;
  std::shared_ptr<api::Client> API;
  term::Caps Caps;
  ui::Style S;
  std::unique_ptr<Refs> refs;
  bool shell = false;
  term::Editor* editor = nullptr;
  std::function<Status()> more;
  std::vector<std::string> attachments;
  int64_t unread[2] = {0, 0};
  std::chrono::steady_clock::time_point unreadAt{};
  std::set<std::string> known;
  std::vector<int64_t> shownFeed;
  Pager page;
  std::unique_ptr<History> history;

  // Runs one command line (a leading "/" is optional).
  Status Run(std::string_view line);

  // Output. Everything a command prints goes through Print, so tests can
  // capture it; status lines start with three blanks.
  std::string* capture = nullptr;
  void Print(std::string_view s);
  template <class... A>
  void Printf(fmt::format_string<A...> f, A&&... args) {
    Print(fmt::format(f, std::forward<A>(args)...));
  }
  void InfoLine(std::string_view msg);
  void DoneLine(std::string_view msg);
  void WarnLine(std::string_view msg);
  template <class... A>
  void Info(fmt::format_string<A...> f, A&&... args) {
    InfoLine(fmt::format(f, std::forward<A>(args)...));
  }
  template <class... A>
  void Done(fmt::format_string<A...> f, A&&... args) {
    DoneLine(fmt::format(f, std::forward<A>(args)...));
  }
  template <class... A>
  void Warn(fmt::format_string<A...> f, A&&... args) {
    WarnLine(fmt::format(f, std::forward<A>(args)...));
  }
  void Fail(const Error& err);

  Status requireLogin() const;
  void refreshUnread(bool force);
  void background(std::function<Status()> op);
  void Wait();
  void signal(std::string_view kind, const std::vector<int64_t>& ids);
  bool confirm(std::string_view question);
  std::string ask(std::string_view prompt);
  Result<int64_t> post(const Call& c, size_t i);
  std::string self() const { return Config.Username; }
  int textWidth() const;
  int mediaWidth() const;

  // Fills Caps from the settings (and the terminal when allowed) and sets S.
  void detect();
  // The image mode in force: kitty, iterm, sixel, half, ascii, off, or the
  // media setting as typed.
  std::string Mode() const;
  // Replaces the server client after the address or the session changed.
  void resetClient();

 private:
  App();
  // The count of running background tasks; shared with the tasks, which may
  // outlive the App when Wait gives up on them.
  struct Pending {
    std::mutex mu;
    std::condition_variable cv;
    int count = 0;
  };
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

// A user name as typed, normalised: blanks, one leading "@" removed, lower case.
std::string username(std::string_view text);

// Joins the command-line words after the command name into argument text.
std::string joinArgs(const std::vector<std::string>& args);

// The words of an argument text: blanks separate, quotes group.
std::vector<std::string> Split(std::string_view text);

// The command table in help order, and lookup by name or alias.
const std::vector<Command>& Commands();
const Command* FindCommand(std::string_view word);
// Names that completion does not offer.
bool Hidden(std::string_view name);

}  // namespace quoll::app
