// The line editor: one line on one row, history, completion, paste.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "term/keys.h"
#include "term/term.h"

namespace quoll::term {

// What the editor talks to: the terminal, or a fake one in tests.
class Console : public Reader {
 public:
  // Raw input with bracketed paste allowed; an error when input is not a
  // terminal (then nothing was changed).
  virtual Status EnterRaw() = 0;
  virtual void LeaveRaw() = 0;
  virtual void Write(std::string_view s) = 0;
  virtual int Columns() = 0;
  // One plain line of input up to its line feed, for input that is not a
  // terminal; nothing when the input has ended before any byte.
  virtual std::optional<std::string> ReadPlainLine() = 0;
};
// The process's own terminal; its reads report size changes.
Console& SystemConsole();

// Completion callback: (line, cursor) in code points → (candidates, start).
// Each candidate replaces the text from start to the cursor.
using Completer =
    std::function<std::pair<std::vector<std::string>, int>(const std::u32string& line, int cursor)>;

// The bytes that draw `line` with the cursor at `cursor` (a code point
// index) after the prompt on one row of `cols` columns, scrolled sideways so
// that the cursor stays visible.
std::string DrawLine(std::string_view prompt, std::u32string_view line, size_t cursor, int cols);

class Editor {
 public:
  std::vector<std::string> History;  // oldest first
  std::string HistoryFile;           // empty: history is not saved
  Completer Complete;                // empty: Tab does nothing
  Console* console = &SystemConsole();

  // Loads the history file (keeping the last 500 entries) and appends
  // every accepted line to it from now on.
  void LoadHistory(const std::string& path);

  // Shows the prompt (which may carry colour codes) and returns the line on
  // Enter, or ErrInterrupted (Ctrl+C) or ErrEOF (Ctrl+D on an empty line,
  // or the input has ended).
  Result<std::string> ReadLine(std::string_view prompt);

 private:
  struct State;
  void remember(const std::string& line);
  void complete(State& st);
  Result<std::string> readPlain(std::string_view prompt);

  Keys keys_;  // lives with the editor: typed-ahead keys reach the next ReadLine
};

}  // namespace quoll::term
