// The console: set-up, what it is, its size, text widths, raw input, queries
// and passwords.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "base/sentinel.h"
#include "term/caps.h"
#include "term/keys.h"

namespace quoll::term {

// Prepares the console for UTF-8 output with escape sequences. Once, at start.
void Setup();
// Both standard input and standard output are terminals.
bool Interactive();
bool OutputIsTerminal();
// (columns, rows) of the terminal; else (COLUMNS, 24); else (80, 24).
std::pair<int, int> Size();
// The columns of a COLUMNS value: its leading digits, 0 when none.
int ParseColumns(std::string_view columns);
// Display width in cells, not counting CSI escape sequences (colours, styles).
int Width(std::string_view text);
// (width, height) in pixels of one cell when the terminal reports it, else (0, 0).
std::pair<int, int> CellPixels();

// Writes to standard output at once (after flushing what stdio holds).
void Write(std::string_view text);

// Raw keyboard input for as long as the value lives: keys arrive one by one
// without echo, Ctrl+C as a key. Output processing is left alone, unless
// `rawOutput` asks for it off as well (for a writer that ends its lines with
// "\r\n" itself and writes a lot, such as video playback).
class RawMode {
 public:
  explicit RawMode(bool rawOutput = false);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  // The error when input is not a terminal (nothing was changed then).
  const Status& status() const { return status_; }

 private:
  Status status_;
};

// Standard input as a source of keys; it waits through size changes.
Reader& KeyInput();

// Sends a request to the terminal and collects its answer until `end` or
// the limit, in raw mode. Empty when not interactive or nothing came.
std::string Query(std::string_view request, char end, std::chrono::milliseconds limit);

// Reads one line without echo. Ctrl+C gives ErrInterrupted; end of input
// before anything was typed gives ErrEOF.
Result<std::string> ReadPassword();

// The sentinel errors of the line editor and of password reading; compare
// with Is (base/sentinel.h).
extern const Error ErrInterrupted;  // "interrupted": Ctrl+C
extern const Error ErrEOF;          // "eof": Ctrl+D on an empty line, or input ended

}  // namespace quoll::term
