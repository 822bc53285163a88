// The application object that every command works on: built from a Context,
// made of named parts (the session, the post numbers, the list state, the
// unread counts, the pager, the background tasks), and the services that all
// commands share: output and status lines, the login guard, questions, the
// widths of the layout, reading events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/block.h"
#include "app/context.h"
#include "app/history.h"
#include "app/pager.h"
#include "app/refs.h"
#include "app/session.h"
#include "app/signing.h"
#include "app/tasks.h"
#include "base/result.h"
#include "base/sentinel.h"
#include "term/caps.h"
#include "ui/style.h"

namespace quoll::term {
class Editor;
}
namespace quoll::render {
class Renderer;
}
namespace quoll::media {
class Store;
}

namespace quoll::app {

struct Call;

// The unread counts of the prompt, as last fetched.
struct Unread {
  int64_t Notifications = 0;
  int64_t Messages = 0;
  int64_t At = 0;  // when they were fetched (Unix seconds); 0: never
};

// The list on screen: its pages, and what /more continues with.
struct Lists {
  History history;
  // Fetches and shows the next page of the list on screen; empty when the
  // list has no more.
  std::function<Status()> more;
  // Posts of For You shown in this run, sent as exclusions when logged out.
  std::vector<int64_t> shownFeed;

  // Starts a new list: its history emptied under `title`, and /more no
  // longer continues the list shown before.
  void Start(std::string_view title) {
    history.Reset(title);
    more = nullptr;
  }
};

// The error /quit returns: it ends the shell and makes a one-shot run exit 0.
extern const Error ErrQuit;
inline bool IsQuit(const Status& s) { return Is(s, ErrQuit); }

// Names that the program's own documents give (requireLogin, refreshUnread,
// signal, confirm, post, textWidth, ...) are kept as they are; other members
// follow the usual rule: UpperCamel for operations, lowerCamel for parts.
class App {
 public:
  // Loads the configuration, the post numbers and the list history from the
  // context's data directory, connects the client and detects the terminal.
  // Never fails: missing or bad files give defaults.
  static std::unique_ptr<App> New(Context ctx);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  Session session;
  term::Caps Caps;
  ui::Style S;
  Refs refs;
  Lists lists;
  Unread unread;
  Pager page;
  // @names and #tags met in this run, offered by completion.
  std::set<std::string> known;
  // Files attached for the next post.
  std::vector<std::string> attachments;
  // This device with the server, and the device lists of authors.
  Signing signing;
  bool shell = false;               // the interactive shell runs
  term::Editor* editor = nullptr;   // the shell's line editor, while it runs
  Tasks tasks;
  // The pictures decoded in this run, shared with the tasks that load them.
  std::shared_ptr<media::Store> pictures;

  const Context& ctx() const { return ctx_; }
  // Now, in Unix seconds, by the context's clock.
  int64_t Now() const { return ctx_.Clock(); }
  // Both input and output are a terminal.
  bool Interactive() const { return ctx_.Terminal.interactive(); }
  // (columns, rows) of the terminal.
  std::pair<int, int> Size() const { return ctx_.Terminal.size(); }

  // Runs one command line (a leading "/" is optional).
  Status Run(std::string_view line);

  // Output: everything a command prints goes through Print.
  void Print(std::string_view s);
  void Print(const Block& b) { Print(b.Text()); }
  void Flush();
  template <class... A>
  void Printf(fmt::format_string<A...> f, A&&... args) {
    Print(fmt::format(f, std::forward<A>(args)...));
  }
  // Status lines: three blanks, then the message (Info dim, Done after a
  // check mark, Warn after "!", Fail after a cross in the error colour).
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
  // A 401 answer while logged in reads as an expired session.
  void Fail(const Error& err);

  // The login guard: an error unless a session token is configured.
  Status requireLogin() const;
  // The logged-in user's name.
  const std::string& self() const { return session.Config.Username; }
  // Saves the configuration; a failure is warned about, not returned.
  void SaveConfig();

  // Fetches the unread counts, at most once in 20 seconds unless forced.
  void refreshUnread(bool force);
  // Reports reading events ("view", "open", "play", "hide") in the background.
  void signal(std::string_view kind, const std::vector<int64_t>& ids);
  // Runs op as a background task; its error is dropped.
  void background(std::function<Status()> op);
  // Waits for the background tasks, at most 3 seconds.
  void Wait();

  // A yes/no question; no without a terminal.
  bool confirm(std::string_view question);
  // One line read after the prompt, trimmed; Ctrl+C (term::ErrInterrupted)
  // and the end of input (term::ErrEOF) come back as errors that cancel the
  // command asking.
  Result<std::string> ask(std::string_view prompt);
  // The post named by argument i of a call (a number of the list, an id).
  Result<int64_t> post(const Call& c, size_t i) const;

  // Columns for wrapped post text, and for pictures.
  int textWidth() const;
  int mediaWidth() const;

  // Fills Caps from the settings (and the terminal when they allow) and
  // derives the style.
  void detect();
  // The image mode in force: kitty, iterm, sixel, half, ascii, off, or the
  // media setting as typed.
  std::string Mode() const;
  // The renderer of that mode, made afresh for each picture so that a changed
  // setting shows at once; a cell size below 1 counts as 10 x 20 pixels.
  std::unique_ptr<render::Renderer> Renderer() const;

 private:
  explicit App(Context ctx);
  Context ctx_;
};

// A user name as typed, normalised: blanks, one leading "@" removed, lower case.
std::string username(std::string_view text);
// Typed text with each "\n" (two characters) made a line break.
std::string withBreaks(std::string_view text);

}  // namespace quoll::app
