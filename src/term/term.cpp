#include "term/term.h"

#include <re2/re2.h>

#include <cstdlib>
#include <memory>

#include "base/text.h"
#include "term/editor.h"
#include "term/platform.h"

namespace quoll::term {

namespace {

using Clock = std::chrono::steady_clock;


const RE2& escapePattern() {
  static const RE2 re(R"(\x1b\[[0-9;?]*[A-Za-z])");
  return re;
}

// Standard input, waiting through size changes.
class StdinReader : public Reader {
 public:
  Input Read(std::chrono::nanoseconds timeout) override { return platform::Read(timeout, false); }
};

class SystemConsoleImpl : public Console {
 public:
  Input Read(std::chrono::nanoseconds timeout) override { return platform::Read(timeout, true); }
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
  std::string plain(text);
  RE2::GlobalReplace(&plain, escapePattern(), "");
  return CellWidth(plain);
}

std::pair<int, int> CellPixels() { return platform::CellPixels(); }

void Write(std::string_view text) { platform::Write(text); }

RawMode::RawMode() : status_(platform::EnterRaw()) {}
RawMode::~RawMode() {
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
    Input in = platform::Read(std::chrono::nanoseconds(-1), false);
    if (in.kind != Input::Data) {
      if (line.empty()) return ErrEOF;
      return line;
    }
    for (char ch : in.bytes) {
      switch (ch) {
        case '\r':
          return line;
        case '\x03':
          return ErrInterrupted;
        case '\x04':
          if (line.empty()) return ErrEOF;
          return line;
        case '\x08':
        case '\x7f':
          // Removes the whole last character, not only its last byte.
          while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
            line.pop_back();
          if (!line.empty()) line.pop_back();
          break;
        case '\x15':
          line.clear();
          break;
        default:
          if (static_cast<unsigned char>(ch) >= 0x20) line.push_back(ch);
      }
    }
  }
}

}  // namespace quoll::term
