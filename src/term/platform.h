// The platform layer under the console functions: one implementation per
// system (console_posix.cpp here). Everything above it is portable.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "term/keys.h"

namespace quoll::term::platform {

void Setup();
bool InputIsTerminal();
bool OutputIsTerminal();
// (columns, rows) of the terminal on standard output, when it says.
std::optional<std::pair<int, int>> WindowSize();
// Pixels of one cell, (0, 0) when unknown.
std::pair<int, int> CellPixels();
void Write(std::string_view text);

// Raw input: no line editing, no echo, control keys as bytes. Entering
// fails when input is not a terminal. While raw, a termination signal puts
// the terminal back before the process ends. With `rawOutput`, output
// processing is off too: "\n" only moves down, and text goes to the
// terminal without the kernel looking at each byte.
Status EnterRaw(bool rawOutput = false);
void LeaveRaw();

// Waits for input and reads one chunk (at most 4096 bytes). With
// `wakeOnResize`, a change of the terminal's size ends the wait.
Input Read(std::chrono::nanoseconds timeout, bool wakeOnResize);

// One line from standard input up to its line feed (not included), read
// without taking anything after it; nothing when input ended first.
std::optional<std::string> ReadPlainLine();

}  // namespace quoll::term::platform
