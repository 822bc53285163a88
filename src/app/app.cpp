#include "app/app.h"

#include <cstdio>
#include <iostream>
#include <thread>

#include "base/text.h"

namespace quoll::app {

Error ErrQuit() { return Error("quit"); }
bool IsQuit(const Status& s) { return s && s->text == "quit" && !s->detail; }


void App::Print(std::string_view s) {
  if (capture) {
    capture->append(s);
    return;
  }
  std::fwrite(s.data(), 1, s.size(), stdout);
}

void App::InfoLine(std::string_view msg) { Print(fmt::format("   {}\n", S.Dim(std::string(msg)))); }

void App::DoneLine(std::string_view msg) {
  Print(fmt::format("   {}  {}\n", S.Accent(S.Icon("check")), msg));
}

void App::WarnLine(std::string_view msg) { Print(fmt::format("   {}  {}\n", S.Accent("!"), msg)); }

Status App::requireLogin() const {
  if (Config.LoggedIn()) return Ok();
  return Error("you are not logged in : /login or /register first");
}

void App::background(std::function<Status()> op) {
  auto pending = pending_;
  {
    std::lock_guard lock(pending->mu);
    ++pending->count;
  }
  std::thread([pending, op = std::move(op)] {
    try {
      (void)op();
    } catch (...) {
      // A background task's failure is silent.
    }
    std::lock_guard lock(pending->mu);
    --pending->count;
    pending->cv.notify_all();
  }).detach();
}

void App::Wait() {
  std::unique_lock lock(pending_->mu);
  pending_->cv.wait_for(lock, std::chrono::seconds(3), [this] { return pending_->count == 0; });
}

bool App::confirm(std::string_view question) {
  if (!term::Interactive()) return false;
  std::string answer = ToLower(ask(fmt::format("  {} {}", question, S.Dim("(y/N) "))));
  return answer == "y" || answer == "yes" || answer == "o" || answer == "oui";
}

int App::textWidth() const {
  auto [cols, rows] = term::Size();
  return std::min(cols - 13, 72);
}

int App::mediaWidth() const {
  auto [cols, rows] = term::Size();
  int w = static_cast<int>(Config.Width);
  if (Config.Width <= 0) w = cols < 70 ? cols - 11 : 48;
  if (Config.Width > 100000) w = 100000;
  w = std::min(w, cols - 10);
  return std::max(w, 8);
}

std::string username(std::string_view text) {
  std::string_view s = TrimSpace(text);
  if (!s.empty() && s.front() == '@') s.remove_prefix(1);
  return ToLower(s);
}

std::string joinArgs(const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i > 0) out.push_back(' ');
    bool media = i > 0 && (args[i - 1] == "-m" || args[i - 1] == "--media");
    if (media && arg.find_first_of(" \t") != std::string::npos)
      out += "\"" + arg + "\"";
    else
      out += arg;
  }
  return out;
}

}  // namespace quoll::app
