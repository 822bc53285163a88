// What the App takes from the world: the data directory, the environment, the
// clock, the terminal and the output. main fills it from the real process
// (SystemContext); tests fill it with temporaries, so that nothing in the App
// reads the world behind the caller's back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "term/caps.h"

namespace quoll::term {
class Console;
}

namespace quoll::app {

struct Context {
  // The data directory (config.json, refs.json, list.json, history, ...).
  std::filesystem::path Dir;
  // The value of an environment variable; empty when unset.
  std::function<std::string(std::string_view name)> Env;
  // Now, in Unix seconds.
  std::function<int64_t()> Clock;
  // The terminal: what it is, what it answers, its size.
  term::Probe Terminal;
  // Standard output: everything the App prints, and making it visible at once.
  std::function<void(std::string_view)> Write;
  std::function<void()> Flush;
  // Keys and raw mode for the line editor and the questions.
  term::Console* Console = nullptr;
};

// The real process: the data directory its environment names (config::Dir),
// its environment, the system clock, its terminal, standard output.
Context SystemContext();

}  // namespace quoll::app
