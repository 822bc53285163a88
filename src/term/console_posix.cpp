// The console on POSIX systems: termios, poll, TIOCGWINSZ.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "term/platform.h"

namespace quoll::term::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The terminal's settings from before raw mode, for the way back, also from
// a signal handler.
struct termios savedTermios;
volatile sig_atomic_t rawActive = 0;

// Termination signals while raw: put the terminal back, then end the way
// the signal would have.
constexpr int kTermSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
struct sigaction oldActions[sizeof(kTermSignals) / sizeof(kTermSignals[0])];
bool installed[sizeof(kTermSignals) / sizeof(kTermSignals[0])];

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void onTermSignal(int sig) {
  if (rawActive) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTermios);
    static const char kPasteOff[] = "\x1b[?2004l\x1b[?25h";
    writeAll(STDOUT_FILENO, kPasteOff, sizeof(kPasteOff) - 1);
  }
  signal(sig, SIG_DFL);
  raise(sig);  // delivered when the handler returns
}

// The raw settings in force, to put back after a suspension.
struct termios rawTermios;

// A change of the terminal's size wakes the waiting reader through a pipe,
// so no change can slip in between a check and the wait.
int resizePipe[2] = {-1, -1};

// Suspension (Ctrl+Z in another program, kill -TSTP) while raw: give the
// shell its terminal back as it was, stop, and on return take raw mode again
// and wake the reader, which redraws its line as after a size change.
struct sigaction oldSuspend;
bool suspendInstalled = false;

void onSuspend(int) {
  int saved = errno;
  if (rawActive) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTermios);
    static const char kPasteOff[] = "\x1b[?2004l\x1b[?25h";
    writeAll(STDOUT_FILENO, kPasteOff, sizeof(kPasteOff) - 1);
  }
  // Stop the way the signal would have, here and now.
  struct sigaction dfl {}, ours {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued.
  sigaction(SIGTSTP, &ours, nullptr);
  if (rawActive) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &rawTermios);
    if (resizePipe[1] >= 0) {
      char b = 1;
      (void)!::write(resizePipe[1], &b, 1);
    }
  }
  errno = saved;
}

void installTermHandlers() {
  for (size_t i = 0; i < std::size(kTermSignals); ++i) {
    installed[i] = false;
    struct sigaction old {};
    if (sigaction(kTermSignals[i], nullptr, &old) != 0) continue;
    // A signal the program ignores or handles itself is left to it.
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = onTermSignal;
    sigemptyset(&sa.sa_mask);
    if (sigaction(kTermSignals[i], &sa, &oldActions[i]) == 0) installed[i] = true;
  }
  // Only where suspension is possible at all: a program started without job
  // control has SIGTSTP ignored, and that stays so.
  suspendInstalled = false;
  struct sigaction old {};
  if (sigaction(SIGTSTP, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) {
    struct sigaction sa {};
    sa.sa_handler = onSuspend;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    suspendInstalled = sigaction(SIGTSTP, &sa, &oldSuspend) == 0;
  }
}

void removeTermHandlers() {
  for (size_t i = 0; i < std::size(kTermSignals); ++i)
    if (installed[i]) sigaction(kTermSignals[i], &oldActions[i], nullptr);
  if (suspendInstalled) sigaction(SIGTSTP, &oldSuspend, nullptr);
  suspendInstalled = false;
}

void onResize(int) {
  int saved = errno;
  char b = 1;
  (void)!::write(resizePipe[1], &b, 1);
  errno = saved;
}

bool watchResize() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    if (pipe(resizePipe) != 0) return;
    for (int fd : resizePipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa {};
    sa.sa_handler = onResize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ok = sigaction(SIGWINCH, &sa, nullptr) == 0;
  });
  return ok;
}

void drainResize() {
  char buf[64];
  while (::read(resizePipe[0], buf, sizeof buf) > 0) {
  }
}

struct winsize windowSize(bool& ok) {
  struct winsize ws {};
  ok = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0;
  return ws;
}

}  // namespace

void Setup() {
  // Output needs nothing here: POSIX terminals take UTF-8 and escape
  // sequences as they are. Start watching the size early so that no change
  // is missed by the first prompt.
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) watchResize();
}

bool InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::optional<std::pair<int, int>> WindowSize() {
  bool ok = false;
  auto ws = windowSize(ok);
  if (!ok || ws.ws_col == 0) return std::nullopt;
  return std::pair<int, int>(ws.ws_col, ws.ws_row > 0 ? ws.ws_row : 24);
}

std::pair<int, int> CellPixels() {
  bool ok = false;
  auto ws = windowSize(ok);
  if (!ok || ws.ws_col == 0 || ws.ws_row == 0 || ws.ws_xpixel == 0 || ws.ws_ypixel == 0)
    return {0, 0};
  int w = ws.ws_xpixel / ws.ws_col, h = ws.ws_ypixel / ws.ws_row;
  if (w <= 0 || h <= 0) return {0, 0};
  return {w, h};
}

void Write(std::string_view text) {
  std::fflush(stdout);
  writeAll(STDOUT_FILENO, text.data(), text.size());
}

// Raw mode may be asked for again while it is on (a question inside a
// command that reads keys); only the outermost entry saves and restores.
int rawDepth = 0;

Status EnterRaw(bool rawOutput) {
  if (rawDepth > 0) {
    ++rawDepth;
    return Ok();
  }
  struct termios t {};
  if (tcgetattr(STDIN_FILENO, &t) != 0) return Error("input is not a terminal");
  savedTermios = t;
  // Like cfmakeraw, but output processing stays on unless asked off, so
  // "\n" still starts a new line for everything printed meanwhile.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  if (rawOutput) t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  rawTermios = t;
  installTermHandlers();
  rawActive = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) {
    rawActive = 0;
    removeTermHandlers();
    return Error("cannot set the terminal's input mode");
  }
  rawDepth = 1;
  return Ok();
}

void LeaveRaw() {
  if (rawDepth == 0 || --rawDepth > 0) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
  rawActive = 0;
  removeTermHandlers();
}

Input Read(std::chrono::nanoseconds timeout, bool wakeOnResize) {
  bool resize = wakeOnResize && watchResize();
  auto deadline = Clock::now() + (timeout.count() < 0 ? std::chrono::nanoseconds(0) : timeout);
  for (;;) {
    int ms = -1;
    if (timeout.count() >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      ms = left.count() < 0 ? 0 : static_cast<int>(left.count());
    }
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {resizePipe[0], POLLIN, 0}};
    int n = poll(fds, resize ? 2 : 1, ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {Input::Closed, {}};
    }
    if (n == 0) return {Input::Timeout, {}};
    if (resize && (fds[1].revents & POLLIN)) {
      drainResize();
      return {Input::Resized, {}};
    }
    if (fds[0].revents & POLLNVAL) return {Input::Closed, {}};
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
      if (got > 0) return {Input::Data, std::string(buf, static_cast<size_t>(got))};
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return {Input::Closed, {}};
    }
  }
}

std::optional<std::string> ReadPlainLine() {
  // Byte by byte, so that what follows the line stays for the next reader.
  std::string line;
  bool any = false;
  for (;;) {
    char c;
    ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!any) return std::nullopt;
  return line;
}

}  // namespace quoll::term::platform
