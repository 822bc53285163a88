/*
 * Portable console functions over the platform layer, most of them forwarding and adding fallbacks
 * for the size and widths without styles. Key reads by StdinReader, the system console and
 * ReadPassword all pass through readInput. readInput hands out what unread() holds before asking
 * the platform, so text typed after a password reaches the next reader. ReadPassword fills
 * unread(), while Query reads the platform directly and leaves it alone. RawMode enters raw input
 * when built and leaves it when destroyed, only if entering worked.
 */
#include "term/term.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/text.h"
#include "term/editor.h"
#include "term/platform.h"

namespace quoll::term {

namespace {

using Clock = std::chrono::steady_clock;


// Text without its CSI sequences (ESC [ parameters letter): our colours and
// styles, which take no cells.
std::string withoutStyles(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Only ESC [ followed by digits, ';' or '?' and one ASCII letter is dropped. For example,
    // "\x1b[1;31mhi\x1b[0m" gives "hi". An ESC not ended that way, such as a trailing "\x1b[12",
    // is kept byte by byte.
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';' || text[j] == '?')) ++j;
      if (j < text.size() && ((text[j] >= 'A' && text[j] <= 'Z') || (text[j] >= 'a' && text[j] <= 'z'))) {
        i = j + 1;
        continue;
      }
    }
    plain.push_back(text[i++]);
  }
  return plain;
}

// Bytes read from the terminal after the end of what their reader wanted
// (lines typed or pasted after a password), handed to the next reader first.
std::string& unread() {
  // One buffer for the process, shared by every reader that goes through readInput.
  static std::string bytes;
  return bytes;
}

Input readInput(std::chrono::nanoseconds timeout, bool wakeOnResize) {
  if (!unread().empty()) {
    // Pending bytes come back at once, whatever the timeout. The clear() is needed because a
    // moved-from string is not promised to be empty.
    Input in{Input::Data, std::move(unread())};
    unread().clear();
    return in;
  }
  return platform::Read(timeout, wakeOnResize);
}

// Standard input, waiting through size changes.
class StdinReader : public Reader {
 public:
  Input Read(std::chrono::nanoseconds timeout) override { return readInput(timeout, false); }
};

class SystemConsoleImpl : public Console {
 public:
  // The console wakes on size changes so its user gets Resized; StdinReader above waits through
  // them.
  Input Read(std::chrono::nanoseconds timeout) override { return readInput(timeout, true); }
  Status EnterRaw() override { return platform::EnterRaw(); }
  void LeaveRaw() override { platform::LeaveRaw(); }
  void Write(std::string_view s) override { platform::Write(s); }
  int Columns() override { return Size().first; }
  std::optional<std::string> ReadPlainLine() override { return platform::ReadPlainLine(); }
};

}  // namespace

const Error ErrInterrupted = Sentinel("interrupted");
const Error ErrEOF = Sentinel("eof");

void Setup() { platform::Setup(); }
bool Interactive() { return platform::InputIsTerminal() && platform::OutputIsTerminal(); }
bool OutputIsTerminal() { return platform::OutputIsTerminal(); }

// Only leading digits count: "132x" gives 132 and "x" gives 0. "200000" returns 100000 as soon as
// the value passes that cap, so a long digit run cannot overflow.
int ParseColumns(std::string_view columns) {
  long long n = 0;
  for (char c : columns) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > 100000) return 100000;
  }
  return static_cast<int>(n);
}

std::pair<int, int> Size() {
  if (auto ws = platform::WindowSize()) return *ws;
  const char* columns = std::getenv("COLUMNS");
  if (int n = columns ? ParseColumns(columns) : 0; n > 0) return {n, 24};
  return {80, 24};
}

int Width(std::string_view text) {
  if (text.find('\x1b') == std::string_view::npos) return CellWidth(text);
  return CellWidth(withoutStyles(text));
}

std::pair<int, int> CellPixels() { return platform::CellPixels(); }

void Write(std::string_view text) { platform::Write(text); }

RawMode::RawMode(bool rawOutput) : status_(platform::EnterRaw(rawOutput)) {}
RawMode::~RawMode() {
  // A Status that tests false means entering worked, the same way Query and ReadPassword read it;
  // only then is there a raw mode to leave.
  if (!status_) platform::LeaveRaw();
}

Reader& KeyInput() {
  static StdinReader reader;
  return reader;
}

Console& SystemConsole() {
  static SystemConsoleImpl console;
  return console;
}

std::string Query(std::string_view request, char end, std::chrono::milliseconds limit) {
  if (!Interactive()) return {};
  RawMode raw;
  if (raw.status()) return {};
  Write(request);
  std::string answer;
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    // Each read waits only for the time left. A timeout or closed input ends the loop with what
    // came so far.
    Input in = platform::Read(deadline - Clock::now(), false);
    if (in.kind != Input::Data) break;
    answer += in.bytes;
    if (answer.back() == end) break;
  }
  return answer;
}

Result<std::string> ReadPassword() {
  if (!platform::InputIsTerminal())
    return Error("a password is read from a terminal : run quoll in a console");
  RawMode raw;
  if (raw.status()) return *raw.status();
  std::string line;
  for (;;) {
    // No time limit; readInput first gives any bytes that an earlier reader left behind.
    Input in = readInput(std::chrono::nanoseconds(-1), false);
    if (in.kind != Input::Data) {
      if (line.empty()) return ErrEOF;
      return line;
    }
    for (size_t i = 0; i < in.bytes.size(); ++i) {
      // What follows the end of the password was typed or pasted for the
      // next reader: it stays for it.
      auto keepRest = [&](size_t used) { unread() = in.bytes.substr(std::min(used, in.bytes.size())); };
      switch (char ch = in.bytes[i]) {
        case '\r':
        case '\n':
          // CR LF counts as one line end: from "pw\r\nls\n" the password is "pw", and "ls\n" waits
          // in unread().
          keepRest(i + 1 + (ch == '\r' && i + 1 < in.bytes.size() && in.bytes[i + 1] == '\n'));
          return line;
        case '\x03':
          keepRest(i + 1);
          return ErrInterrupted;
        case '\x04':
          keepRest(i + 1);
          if (line.empty()) return ErrEOF;
          return line;
        case '\x08':
        case '\x7f':
          // Removes the whole last character, not only its last byte.
          while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
            line.pop_back();
          // The loop above has dropped the continuation bytes (A9 of "é", which is C3 A9), and
          // this drops the lead byte C3. On an empty line nothing happens.
          if (!line.empty()) line.pop_back();
          break;
        case '\x15':
          line.clear();
          break;
        default:
          // Other control bytes, such as tab or ESC, are ignored. Bytes from 0x80 up are kept as
          // parts of UTF-8 characters.
          if (static_cast<unsigned char>(ch) >= 0x20) line.push_back(ch);
          break;
      }
    }
  }
}

}  // namespace quoll::term
